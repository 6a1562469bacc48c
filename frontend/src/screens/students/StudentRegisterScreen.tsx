import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { DeleteStudent, GetSchoolConfig, ListClasses, ListStreams, ListStudents } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { useLoad } from '../../components/useLoad';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { Pager } from '../../components/Pager';
import { SearchBox } from '../../components/SearchBox';
import { useSession } from '../../session/SessionContext';
import { PromoteDialog } from './PromoteDialog';
import { className, parsed } from './readings';
import type { Student } from '../../bridge';
import { SendReportDialog } from './SendReportDialog';
import { StudentDetailsDialog } from './StudentDetailsDialog';
import { emptyStudentForm, formFromStudent, StudentFormDialog, type StudentForm } from './StudentFormDialog';
import './students.css';

type OpenDialog =
  | { kind: 'form'; editing: Student | null; initial: StudentForm }
  | { kind: 'details'; student: Student }
  | { kind: 'promote' }
  | null;

export function StudentRegisterScreen() {
  const { hasPermission } = useSession();
  const [page, setPage] = useState(1);
  // "?search=" (a global search hit) starts the search box, also when the
  // register is already open.
  const [params] = useSearchParams();
  const searchParam = params.get('search') ?? '';
  const [search, setSearch] = useState(searchParam);
  useEffect(() => {
    setSearch(searchParam);
    setPage(1);
  }, [searchParam]);
  const [classFilter, setClassFilter] = useState('');
  const [streamFilter, setStreamFilter] = useState('');
  const [dialog, setDialog] = useState<OpenDialog>(null);
  // The report dialog opens over the details, which stay open beneath it.
  const [reportFor, setReportFor] = useState<Student | null>(null);

  const canCreate = hasPermission('students', 'create');
  const canEdit = hasPermission('students', 'edit');
  const canDelete = hasPermission('students', 'delete');

  const streams = useLoad(ListStreams, []).data ?? [];
  const classList = useLoad(ListClasses, []);
  const classes = classList.data ?? [];
  const config = useLoad(GetSchoolConfig, []).data;
  const useAssessmentNumbers = parsed<{ use_assessment_numbers?: boolean } | null>(config ?? null)?.use_assessment_numbers === true;

  // Typing sends a load per keystroke; only the latest request fills the table.
  const register = useLoad(() => ListStudents(page, search, classFilter, streamFilter), [page, search, classFilter, streamFilter]);
  const students = register.data?.students ?? [];
  const totalPages = register.data?.total_pages || 1;
  // The rows wait for the class names too: a form never shows as "Class N" on its way to its name.
  const loading = register.loading || classList.loading;
  const load = register.reload;
  useEffect(() => {
    if (register.error !== null) console.error('Loading students failed:', register.error);
  }, [register.error]);

  const filterBy = (set: (v: string) => void) => (value: string) => {
    set(value);
    setPage(1);
  };

  const remove = async (student: Student) => {
    if (!askConfirm('Delete this student? This cannot be undone.')) return;
    try {
      await DeleteStudent(student.id);
      await load();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed'));
    }
  };

  const close = () => setDialog(null);
  const actions = canCreate && (
    <>
      <button type="button" className="btn btn-secondary" onClick={() => setDialog({ kind: 'promote' })}>
        ↑ Promote Class
      </button>
      <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'form', editing: null, initial: emptyStudentForm })}>
        + Enroll Student
      </button>
    </>
  );

  return (
    <PageFrame title="Student Registry" actions={actions} breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Student Registry' }]}>
      <div className="toolbar">
        <SearchBox value={search} onChange={filterBy(setSearch)} placeholder="Search students..." />
        <select aria-label="Class filter" value={classFilter} onChange={(e) => filterBy(setClassFilter)(e.target.value)}>
          <option value="">All Classes</option>
          {classes.map((c) => (
            <option key={c.id} value={String(c.level)}>
              {c.name}
            </option>
          ))}
        </select>
        <select aria-label="Stream filter" value={streamFilter} onChange={(e) => filterBy(setStreamFilter)(e.target.value)}>
          <option value="">All Streams</option>
          {streams.map((s) => (
            <option key={s.id} value={s.name}>
              {s.name}
            </option>
          ))}
        </select>
      </div>

      {loading ? (
        <LoadingIndicator />
      ) : students.length === 0 ? (
        <EmptyState icon="🎓" title="No students found" message="Add students or adjust your search filters" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Student Name</th>
                <th>Adm No.</th>
                <th>Class</th>
                <th>Guardian Contact</th>
                <th>Status</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {students.map((s) => (
                <tr key={s.id}>
                  <td>
                    <span className="name-cell">
                      <span className="thumb">{s.photo_url ? <img src={s.photo_url} alt="" /> : '👤'}</span>
                      {s.name}
                    </span>
                  </td>
                  <td>{s.admission_number}</td>
                  <td>
                    {className(classes, s.form)} {s.stream}
                  </td>
                  <td>
                    {s.guardian_name ? (
                      <>
                        <div>{s.guardian_name}</div>
                        <div className="muted">{s.guardian_phone}</div>
                      </>
                    ) : (
                      'None'
                    )}
                  </td>
                  <td>
                    <span className={`badge ${s.is_active ? 'badge-success' : 'badge-secondary'}`}>{s.is_active ? 'Active' : 'Inactive'}</span>
                  </td>
                  <td className="row-actions">
                    <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'details', student: s })}>
                      View
                    </button>
                    {canEdit && (
                      <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'form', editing: s, initial: formFromStudent(s) })}>
                        Edit
                      </button>
                    )}
                    {canDelete && (
                      <button type="button" className="btn btn-danger btn-sm" onClick={() => remove(s)}>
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
      <Pager page={page} totalPages={totalPages} onPageChange={setPage} />

      {dialog?.kind === 'form' && (
        <StudentFormDialog
          editing={dialog.editing}
          initial={dialog.initial}
          classes={classes}
          streams={streams}
          useAssessmentNumbers={useAssessmentNumbers}
          onClose={close}
          onSaved={() => {
            close();
            void load();
          }}
        />
      )}
      {dialog?.kind === 'details' && (
        <StudentDetailsDialog
          key={dialog.student.id}
          student={dialog.student}
          classes={classes}
          onClose={close}
          onSendReport={() => setReportFor(dialog.student)}
        />
      )}
      {reportFor && <SendReportDialog student={reportFor} onClose={() => setReportFor(null)} />}
      {dialog?.kind === 'promote' && <PromoteDialog streams={streams} onClose={close} onPromoted={() => void load()} />}
    </PageFrame>
  );
}
