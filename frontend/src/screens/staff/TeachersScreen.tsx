import { useState } from 'react';
import {
  CreateAssignment,
  DeleteAssignment,
  ListAssignments,
  ListClasses,
  ListSubjects,
  ListTeachers,
  type AcademicClass,
  type Subject,
  type Teacher,
  type TeacherAssignment,
  type TeacherListItem,
} from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { chipText, coverage, initials, listOf, teacherRows } from './teachers';
import { useSearchText } from './useSearchParam';
import './staff.css';

interface Lists {
  teachers: TeacherListItem[];
  assignments: TeacherAssignment[];
  subjects: Subject[];
  classes: AcademicClass[];
}
const NONE: Lists = { teachers: [], assignments: [], subjects: [], classes: [] };

async function loadLists(): Promise<Lists> {
  try {
    const [teachers, assignments, subjects, classes] = await Promise.all([ListTeachers(), ListAssignments(), ListSubjects(), ListClasses()]);
    return { teachers: listOf(teachers), assignments: listOf(assignments), subjects: listOf(subjects), classes: listOf(classes) };
  } catch (err) {
    console.error('Loading teachers failed:', err);
    return NONE;
  }
}

export function TeachersScreen() {
  const { hasPermission } = useSession();
  const { data, loading, reload } = useLoad(loadLists, []);
  const [search, setSearch] = useSearchText();
  const [assignFor, setAssignFor] = useState<number | null>(null);
  const { teachers, assignments, subjects, classes } = data ?? NONE;
  const needle = search.toLowerCase();
  const rows = teacherRows(teachers, assignments).filter(({ teacher: t }) =>
    [t.name, t.email, t.role].some((v) => (v ?? '').toLowerCase().includes(needle)),
  );
  const canRemove = hasPermission('rbac', 'delete');

  const remove = async (a: TeacherAssignment) => {
    if (!askConfirm('Remove this assignment?')) return;
    try {
      await DeleteAssignment(a.id);
      await reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to remove assignment'));
    }
  };

  return (
    <PageFrame
      title="Manage Teachers"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Teachers & Assignments' }]}
      actions={
        hasPermission('rbac', 'create') && (
          <button type="button" className="btn btn-primary" onClick={() => setAssignFor(0)}>
            + Add Assignment
          </button>
        )
      }
    >
      {loading && !data ? (
        <LoadingIndicator />
      ) : teachers.length === 0 ? (
        <EmptyState icon="👩🏫" title="No teachers found" message="Teachers will appear after syncing staff data from the server." />
      ) : (
        <div className="teachers-layout">
          <div className="card">
            <div className="section-title-row">
              <h3>👥 Teaching Staff & Assignments</h3>
              <span className="muted">{rows.length} teachers</span>
            </div>
            <SearchBox value={search} onChange={setSearch} placeholder="Search by name, email, role..." />
            <table className="data-table teachers-table">
              <thead>
                <tr>
                  <th>Teacher</th>
                  <th>Role</th>
                  <th>Assigned Subjects</th>
                  <th>Actions</th>
                </tr>
              </thead>
              <tbody>
                {rows.map(({ teacher: t, assignments: own }) => (
                  <tr key={t.id}>
                    <td>
                      <span className="name-cell">
                        <span className="initials">{initials(t.name)}</span>
                        <span>
                          <div>{t.name}</div>
                          <div className="muted">{t.email}</div>
                        </span>
                      </span>
                    </td>
                    <td>{t.role || 'Teacher'}</td>
                    <td>
                      {own.length === 0 ? (
                        <span className="muted">No assignments</span>
                      ) : (
                        own.map((a) => (
                          <span key={a.id} className="chip">
                            {chipText(a, subjects, classes)}
                            {canRemove && (
                              <button type="button" aria-label={`Remove ${chipText(a, subjects, classes)}`} onClick={() => void remove(a)}>
                                ✕
                              </button>
                            )}
                          </span>
                        ))
                      )}
                    </td>
                    <td>
                      <button type="button" className="btn btn-secondary btn-sm" onClick={() => setAssignFor(t.id)}>
                        ⊕ Assign
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <div>
            <div className="card subject-coverage">
              <h3>📚 Subject Coverage</h3>
              <ul className="side-list">
                {[...subjects]
                  .sort((a, b) => a.name.localeCompare(b.name))
                  .map((s) => (
                    <li key={s.id}>
                      <span>
                        {s.name}
                        {s.code && ` (${s.code})`}
                      </span>
                      <span>{coverage(s.id, assignments)}</span>
                    </li>
                  ))}
              </ul>
            </div>
            <div className="card quick-info">
              <h3>ℹ️ Quick Info</h3>
              <ul className="side-list">
                <li>
                  <span>Total Teachers</span>
                  <strong>{teachers.length}</strong>
                </li>
                <li>
                  <span>Total Subjects</span>
                  <strong>{subjects.length}</strong>
                </li>
                <li>
                  <span>Total Classes</span>
                  <strong>{classes.length}</strong>
                </li>
                <li>
                  <span>Total Assignments</span>
                  <strong>{assignments.length}</strong>
                </li>
              </ul>
            </div>
          </div>
        </div>
      )}
      {assignFor !== null && (
        <AssignmentDialog
          teacherId={assignFor}
          teachers={teacherRows(teachers, assignments).map((r) => r.teacher)}
          subjects={subjects}
          classes={classes}
          onClose={() => setAssignFor(null)}
          onSaved={() => {
            setAssignFor(null);
            void reload();
          }}
        />
      )}
    </PageFrame>
  );
}

function AssignmentDialog({
  teacherId,
  teachers,
  subjects,
  classes,
  onClose,
  onSaved,
}: {
  teacherId: number;
  teachers: Teacher[];
  subjects: Subject[];
  classes: AcademicClass[];
  onClose: () => void;
  onSaved: () => void;
}) {
  const [choice, setChoice] = useState({ teacher: teacherId, subject: 0, cls: 0 });
  const [saving, setSaving] = useState(false);
  const pick = (key: keyof typeof choice) => ({
    value: choice[key],
    onChange: (e: React.ChangeEvent<HTMLSelectElement>) => setChoice((c) => ({ ...c, [key]: Number(e.target.value) })),
  });
  const create = async () => {
    if (!choice.teacher || !choice.subject || !choice.cls) return showAlert('Please select a teacher, subject, and class');
    setSaving(true);
    try {
      await CreateAssignment(choice.teacher, choice.subject, choice.cls);
      onSaved();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to create assignment'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Assign Teacher to Subject & Class"
      footer={
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void create()}>
          {saving ? 'Saving...' : 'Create Assignment'}
        </button>
      }
    >
      <p>Assign a teacher to teach a specific subject in a specific class.</p>
      <label>
        Teacher
        <select {...pick('teacher')}>
          <option value={0}>— Select Teacher —</option>
          {teachers
            .filter((t) => t.is_active !== false)
            .map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
        </select>
      </label>
      <label>
        Subjects
        <select {...pick('subject')}>
          <option value={0}>— Select Subject —</option>
          {subjects.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name} ({s.code})
            </option>
          ))}
        </select>
      </label>
      <label>
        Classes & Streams
        <select {...pick('cls')}>
          <option value={0}>— Select Class —</option>
          {classes.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </label>
    </Dialog>
  );
}
