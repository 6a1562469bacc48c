import { useState } from 'react';
import { ListDepartments, SaveDepartment, type Department } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { errorText } from '../../bridge';
import { showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useForm } from '../../components/useForm';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import '../classes/classes.css';

async function loadDepartments(): Promise<Department[]> {
  try {
    return await ListDepartments();
  } catch (err) {
    console.error('Loading departments failed:', err);
    return [];
  }
}

export function DepartmentsScreen() {
  const { hasPermission } = useSession();
  const { data, loading, reload } = useLoad(loadDepartments, []);
  const [editing, setEditing] = useState<Department | 'new' | null>(null);
  const departments = data ?? [];
  return (
    <PageFrame
      title="Departments"
      actions={
        hasPermission('departments', 'create') && (
          <button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>
            + Add Department
          </button>
        )
      }
    >
      {loading && !data ? (
        <LoadingIndicator />
      ) : departments.length === 0 ? (
        <EmptyState icon="🏢" title="No departments" message="Create your first department to organize staff" />
      ) : (
        <div className="department-cards">
          {departments.map((d) => (
            <div key={d.id} className="card department-card">
              <h3>{d.name}</h3>
              <p className="muted">{d.description}</p>
              <p>HOD: {d.hod || 'Unassigned'}</p>
              {hasPermission('departments', 'edit') && (
                <button type="button" className="btn btn-secondary btn-sm" onClick={() => setEditing(d)}>
                  Edit
                </button>
              )}
            </div>
          ))}
        </div>
      )}
      {editing && (
        <DepartmentDialog
          editing={editing === 'new' ? null : editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void reload();
          }}
        />
      )}
    </PageFrame>
  );
}

function DepartmentDialog({ editing, onClose, onSaved }: { editing: Department | null; onClose: () => void; onSaved: () => void }) {
  const { form, bind: field } = useForm({ name: editing?.name ?? '', description: editing?.description ?? '', hod: editing?.hod ?? '' });
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    try {
      // One save for both: an edited department goes back whole, its id included.
      await SaveDepartment(editing ? { ...editing, ...form } : form);
      onSaved();
    } catch (err) {
      showAlert(`Error: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title={editing ? 'Edit Department' : 'Add Department'}
      footer={
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving...' : 'Save'}
        </button>
      }
    >
      <label>
        Name
        <input placeholder="e.g. Humanities" {...field('name')} />
      </label>
      <label>
        Description
        <textarea placeholder="Brief description of the department" {...field('description')} />
      </label>
      <label>
        Head of Department (HOD)
        <input placeholder="Name of the HOD" {...field('hod')} />
      </label>
    </Dialog>
  );
}
