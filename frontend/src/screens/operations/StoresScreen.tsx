import { useRef, useState } from 'react';
import {
  CreateStoreCategory,
  CreateStoreItem,
  DeleteStoreCategory,
  IssueStoreItem,
  ListStoreCategories,
  ListStoreIssuances,
  ListStoreItems,
  ListStudents,
  UpdateStoreItem,
  type StoreCategory,
  type StoreIssuance,
  type StoreItem,
  type Student,
} from '../../bridge';
import { Badge } from '../../components/Badge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { listStaff, roleOf, type StaffOption } from './staff';
import { stockStatus, UNITS } from './stock';
import './operations.css';

interface StoreData {
  items: StoreItem[];
  categories: StoreCategory[];
  issuances: StoreIssuance[];
  students: Student[];
  staff: StaffOption[];
}

// Each list keeps its earlier content when its own request fails.
async function loadStore(previous: StoreData | undefined): Promise<StoreData> {
  const keep = <T,>(p: Promise<T>, earlier: T) =>
    p.catch((reason) => {
      console.error(reason);
      return earlier;
    });
  const [items, categories, issuances, students, staff] = await Promise.all([
    keep(ListStoreItems().then((l) => l ?? []), previous?.items ?? []),
    keep(ListStoreCategories().then((l) => l ?? []), previous?.categories ?? []),
    keep(ListStoreIssuances().then((l) => l ?? []), previous?.issuances ?? []),
    keep(ListStudents(1, '', '', '').then((r) => r?.students ?? []), previous?.students ?? []),
    keep(listStaff(), previous?.staff ?? []),
  ]);
  return { items, categories, issuances, students, staff };
}

const localDay = (timestamp: string) => (timestamp ? new Date(timestamp).toLocaleDateString() : '');

export function StoresScreen() {
  const { hasPermission } = useSession();
  const [editing, setEditing] = useState<StoreItem | 'new' | null>(null);
  const [issuing, setIssuing] = useState<StoreItem | null>(null);
  const [categoriesOpen, setCategoriesOpen] = useState(false);
  const last = useRef<StoreData | undefined>(undefined);
  const store = useLoad(() => loadStore(last.current), []);
  last.current = store.data;
  const data = store.data;

  const frame = (content: React.ReactNode) => (
    <PageFrame
      title="Stores & Inventory"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Stores & Inventory' }]}
      actions={
        <>
          <button type="button" className="btn btn-secondary" onClick={() => setCategoriesOpen(true)}>
            Categories
          </button>
          {hasPermission('store', 'create') && (
            <button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>
              + New Entry
            </button>
          )}
        </>
      }
    >
      {content}
    </PageFrame>
  );
  if (!data) return frame(<LoadingIndicator />);

  return frame(
    <>
      <div className="ops-columns ops-columns-5-2">
        <section className="card">
          <h3>Inventory Levels</h3>
          {data.items.length === 0 ? (
            <EmptyState icon="📦" title="No inventory" message="Add items to track stock levels" />
          ) : (
            <table className="data-table">
              <thead>
                <tr>
                  <th>Item</th>
                  <th>Category</th>
                  <th>Stock / Reorder</th>
                  <th>Status</th>
                  <th className="ops-right">Actions</th>
                </tr>
              </thead>
              <tbody>
                {data.items.map((item) => {
                  const status = stockStatus(item);
                  return (
                    <tr key={item.id}>
                      <td>
                        <strong>{item.name}</strong>
                        <div className="muted ops-small">
                          {item.unit} • SKU-{item.id}
                        </div>
                      </td>
                      <td>
                        <Badge tone="secondary">{item.category}</Badge>
                      </td>
                      <td>
                        <strong className={status.low ? 'ops-danger' : undefined}>{item.quantity_in_stock}</strong> / {item.reorder_level}
                      </td>
                      <td>
                        <Badge tone={status.tone}>{status.label}</Badge>
                      </td>
                      <td className="ops-right">
                        <button type="button" className="btn btn-sm btn-light" onClick={() => setIssuing(item)}>
                          ISSUE
                        </button>{' '}
                        <button type="button" className="btn btn-sm btn-light" aria-label={`Edit ${item.name}`} onClick={() => setEditing(item)}>
                          ✎
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
        </section>
        <section className="card ops-scroll-500">
          <h3>Recent Issuances</h3>
          {data.issuances.length === 0 ? (
            <p className="muted">No issuances yet.</p>
          ) : (
            data.issuances.map((i) => (
              <div key={i.id} className="ops-issuance">
                <div className="ops-row-between">
                  <strong>
                    {i.item.name} ({i.quantity})
                  </strong>
                  <span className="muted ops-small">{localDay(i.created_at)}</span>
                </div>
                <div className="muted ops-small">
                  Issued to: {i.issued_to} ({i.issued_to_type})
                </div>
              </div>
            ))
          )}
        </section>
      </div>
      {editing && (
        <ItemDialog
          item={editing === 'new' ? null : editing}
          categories={data.categories}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void store.reload();
          }}
        />
      )}
      {issuing && (
        <IssueDialog
          item={issuing}
          students={data.students}
          staff={data.staff}
          onClose={() => setIssuing(null)}
          onSaved={() => {
            setIssuing(null);
            void store.reload();
          }}
        />
      )}
      <CategoriesDialog open={categoriesOpen} categories={data.categories} onClose={() => setCategoriesOpen(false)} onChanged={store.reload} />
    </>,
  );
}

/** A number field's value: a cleared field is null (the server names it). */
const decimal = (text: string) => (text.trim() === '' ? null : parseFloat(text));

function ItemDialog({ item, categories, onClose, onSaved }: { item: StoreItem | null; categories: StoreCategory[]; onClose: () => void; onSaved: () => void }) {
  const [form, setForm] = useState<Record<string, unknown>>(() =>
    item ? { ...item } : { name: '', category: '', unit: 'pieces', quantity_in_stock: 0, reorder_level: 10, unit_cost: 0 },
  );
  const [saving, setSaving] = useState(false);
  const set = (key: string, value: unknown) => setForm((f) => ({ ...f, [key]: value }));
  const num = (key: string) => (form[key] === null || form[key] === undefined || Number.isNaN(form[key]) ? '' : String(form[key]));

  const save = async () => {
    setSaving(true);
    try {
      if (item) await UpdateStoreItem(item.id, form as never);
      else {
        const { name, category, unit, quantity_in_stock, reorder_level, unit_cost } = form;
        await CreateStoreItem({ name, category, unit, quantity_in_stock, reorder_level, unit_cost } as never);
      }
      onSaved();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={item ? 'Edit Item' : 'New Stock Entry'}
      footer={
        <button type="button" className="btn btn-primary" disabled={saving} onClick={save}>
          {saving ? 'Saving...' : 'Save Item'}
        </button>
      }
    >
      <div className="form-grid">
        <label>
          Item Name
          <input value={String(form.name ?? '')} onChange={(e) => set('name', e.target.value)} />
        </label>
        <label>
          Category
          <select value={String(form.category ?? '')} onChange={(e) => set('category', e.target.value)}>
            <option value="">Select Category</option>
            {categories.map((c) => (
              <option key={c.id} value={c.name}>
                {c.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Unit
          <select value={String(form.unit ?? 'pieces')} onChange={(e) => set('unit', e.target.value)}>
            {UNITS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label>
          Qty
          <input type="number" value={num('quantity_in_stock')} onChange={(e) => set('quantity_in_stock', decimal(e.target.value))} />
        </label>
        <label>
          Reorder
          <input type="number" value={num('reorder_level')} onChange={(e) => set('reorder_level', decimal(e.target.value))} />
        </label>
        <label>
          Cost
          <input type="number" value={num('unit_cost')} onChange={(e) => set('unit_cost', decimal(e.target.value))} />
        </label>
      </div>
    </Dialog>
  );
}

function CategoriesDialog({ open, categories, onClose, onChanged }: { open: boolean; categories: StoreCategory[]; onClose: () => void; onChanged: () => Promise<void> }) {
  const [name, setName] = useState('');
  // Unlike the bare list, a refused add or delete is said (a duplicate, a category in use).
  const add = async () => {
    try {
      await CreateStoreCategory(name);
      setName('');
      await onChanged();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to add the category'));
    }
  };
  const remove = async (c: StoreCategory) => {
    if (!askConfirm('Delete?')) return;
    try {
      await DeleteStoreCategory(c.id);
      await onChanged();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to delete the category'));
    }
  };
  return (
    <Dialog open={open} onClose={onClose} title="Manage Categories">
      <div className="inline-form">
        <input placeholder="New category..." value={name} onChange={(e) => setName(e.target.value)} />
        <button type="button" className="btn btn-primary" onClick={add}>
          Add
        </button>
      </div>
      <ul className="ops-list">
        {categories.map((c) => (
          <li key={c.id} className="ops-row-between">
            <span>{c.name}</span>
            <button type="button" className="btn btn-sm btn-ghost" aria-label={`Delete ${c.name}`} onClick={() => remove(c)}>
              🗑
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

function IssueDialog({ item, students, staff, onClose, onSaved }: { item: StoreItem; students: Student[]; staff: StaffOption[]; onClose: () => void; onSaved: () => void }) {
  const [type, setType] = useState('student');
  const [recipient, setRecipient] = useState(0);
  const [name, setName] = useState('');
  const [quantity, setQuantity] = useState('1');
  const [notes, setNotes] = useState('');
  const [saving, setSaving] = useState(false);

  const confirm = async () => {
    const issuedTo =
      type === 'student'
        ? (students.find((s) => s.id === recipient)?.name ?? 'Unknown Student')
        : type === 'teacher'
          ? (staff.find((s) => s.id === recipient)?.name ?? 'Unknown Staff')
          : name;
    setSaving(true);
    try {
      await IssueStoreItem({
        item_id: item.id,
        quantity: quantity.trim() === '' ? null : parseFloat(quantity),
        issued_to_type: type,
        issued_to_id: recipient,
        issued_to: issuedTo,
        notes,
      });
      onSaved();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={`Issue ${item.name}`}
      footer={
        <button type="button" className="btn btn-primary" disabled={saving || (type !== 'other' && recipient === 0)} onClick={confirm}>
          Confirm Issuance
        </button>
      }
    >
      <div className="ops-panel">
        <div className="muted ops-small">Available Stock</div>
        <strong>
          {item.quantity_in_stock} {item.unit}
        </strong>
      </div>
      <div className="form-grid">
        <label>
          Recipient Type
          <select
            value={type}
            onChange={(e) => {
              setType(e.target.value);
              setRecipient(0);
            }}
          >
            <option value="student">Student</option>
            <option value="teacher">Staff</option>
            <option value="other">Other</option>
          </select>
        </label>
        {type === 'student' && (
          <label>
            Select Student
            <select value={recipient} onChange={(e) => setRecipient(Number(e.target.value))}>
              <option value={0}>-- Select Student --</option>
              {students.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name} ({s.admission_number})
                </option>
              ))}
            </select>
          </label>
        )}
        {type === 'teacher' && (
          <label>
            Select Staff
            <select value={recipient} onChange={(e) => setRecipient(Number(e.target.value))}>
              <option value={0}>-- Select Staff --</option>
              {staff.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name} ({roleOf(s)})
                </option>
              ))}
            </select>
          </label>
        )}
        {type === 'other' && (
          <label>
            Recipient Name
            <input placeholder="Enter name" value={name} onChange={(e) => setName(e.target.value)} />
          </label>
        )}
        <label>
          Quantity to Issue
          <input type="number" min={1} max={item.quantity_in_stock} value={quantity} onChange={(e) => setQuantity(e.target.value)} />
        </label>
        <label>
          Notes
          <textarea rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
        </label>
      </div>
    </Dialog>
  );
}
