import { useState } from 'react';
import { CreateSubject, DeleteSubject, ListDepartments, ListSubjects, UpdateSubject, type Department, type Subject } from '../../bridge';
import { DataTable, type Column } from '../../components/DataTable';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useForm } from '../../components/useForm';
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

  const columns: Column<Subject>[] = [
    { header: 'Code', cell: (s) => <span className="badge badge-secondary">{s.code}</span> },
    { header: 'Name', cell: (s) => s.name },
    { header: 'Department', cell: (s) => s.department || '—' },
    {
      header: 'Actions',
      cellClassName: 'row-actions',
      cell: (s) => (
        <>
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
        </>
      ),
    },
  ];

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
          <DataTable columns={columns} rows={subjects} rowKey={(s) => s.id} />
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
  const { form, setForm, bind } = useForm({
    name: editing?.name ?? '',
    code: editing?.code ?? '',
    department: editing?.department ?? '',
    is_optional: editing?.is_optional ?? false,
  });
  const [saving, setSaving] = useState(false);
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
        <input placeholder="e.g. Mathematics" {...bind('name')} />
      </label>
      <label>
        Code
        <input placeholder="e.g. MATH" {...bind('code')} />
      </label>
      <label>
        Department
        <select {...bind('department')}>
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
