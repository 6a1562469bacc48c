import { useState } from 'react';
import { CreateSubject, DeleteSubject, ListDepartments, ListSubjects, UpdateSubject, type Department, type Subject } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';

async function loadLists(): Promise<{ subjects: Subject[]; departments: Department[] }> {
  try {
    const [subjects, departments] = await Promise.all([ListSubjects(), ListDepartments()]);
    return { subjects, departments };
  } catch (err) {
    console.error('Loading subjects failed:', err);
    return { subjects: [], departments: [] };
  }
}

export function SubjectsScreen() {
  const { hasPermission } = useSession();
  const { data, loading, reload } = useLoad(loadLists, []);
  const [editing, setEditing] = useState<Subject | 'new' | null>(null);
  const { subjects, departments } = data ?? { subjects: [], departments: [] };

  const remove = async (s: Subject) => {
    if (!askConfirm('Delete?')) return;
    try {
      await DeleteSubject(s.id);
      await reload();
    } catch (err) {
      // A subject with marks is kept; say why.
      showAlert(errorMessage(err, 'Failed'));
    }
  };

  return (
    <PageFrame
      title={`Subjects (${subjects.length})`}
      actions={
        hasPermission('departments', 'create') && (
          <button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>
            + Add Subject
          </button>
        )
      }
    >
      {loading && !data ? (
        <LoadingIndicator />
      ) : subjects.length === 0 ? (
        <EmptyState icon="📚" title="No subjects" message="Add your first subject" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Code</th>
                <th>Name</th>
                <th>Department</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {subjects.map((s) => (
                <tr key={s.id}>
                  <td>
                    <span className="badge badge-secondary">{s.code}</span>
                  </td>
                  <td>{s.name}</td>
                  <td>{s.department || '—'}</td>
                  <td className="row-actions">
                    {hasPermission('departments', 'edit') && (
                      <button type="button" className="btn btn-secondary btn-sm" onClick={() => setEditing(s)}>
                        Edit
                      </button>
                    )}
                    {hasPermission('departments', 'delete') && (
                      <button type="button" className="btn btn-danger btn-sm" onClick={() => void remove(s)}>
                        Del
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {editing && (
        <SubjectDialog
          editing={editing === 'new' ? null : editing}
          departments={departments}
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

function SubjectDialog({ editing, departments, onClose, onSaved }: { editing: Subject | null; departments: Department[]; onClose: () => void; onSaved: () => void }) {
  const [form, setForm] = useState({
    name: editing?.name ?? '',
    code: editing?.code ?? '',
    department: editing?.department ?? '',
    is_optional: editing?.is_optional ?? false,
  });
  const [saving, setSaving] = useState(false);
  const text = (key: 'name' | 'code' | 'department') => ({
    value: form[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLSelectElement>) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const save = async () => {
    setSaving(true);
    try {
      if (editing) await UpdateSubject(editing.id, form);
      else await CreateSubject(form);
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
      title={editing ? 'Edit Subject' : 'Add Subject'}
      footer={
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving...' : 'Save'}
        </button>
      }
    >
      <label>
        Subject Name
        <input placeholder="e.g. Mathematics" {...text('name')} />
      </label>
      <label>
        Code
        <input placeholder="e.g. MATH" {...text('code')} />
      </label>
      <label>
        Department
        <select {...text('department')}>
          <option value="">No Department</option>
          {departments.map((d) => (
            <option key={d.id} value={d.name}>
              {d.name}
            </option>
          ))}
        </select>
      </label>
      {departments.length === 0 && (
        <p className="hint">
          No departments found. <a href="#/departments">Manage Departments</a>
        </p>
      )}
      <label className="checkbox">
        <input type="checkbox" checked={form.is_optional} onChange={(e) => setForm((f) => ({ ...f, is_optional: e.target.checked }))} />
        This is an elective/optional subject
      </label>
    </Dialog>
  );
}
