import { useEffect, useState } from 'react';
import {
  CreateAdmission,
  DownloadAdmissionLetter,
  EnrollAdmission,
  ListAdmissions,
  ReviewAdmission,
  UpdateAdmission,
  type AdmissionApplication,
} from '../../bridge';
import { Badge } from '../../components/Badge';
import { errorMessage } from '../../components/feedback';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import './admissions.css';
import { ApplicationFormDialog, EnrollDialog, ReviewDialog } from './ApplicationDialogs';
import { countOf, emptyApplication, formFromApplication, requestFromForm, shownDate, STATUS_CARDS, STATUS_TONES, type ApplicationForm } from './rules';

type OpenDialog =
  | { kind: 'form'; editing: AdmissionApplication | null; initial: ApplicationForm }
  | { kind: 'review'; application: AdmissionApplication }
  | { kind: 'enroll'; application: AdmissionApplication }
  | null;

export function AdmissionsScreen() {
  const { hasPermission } = useSession();
  const canCreate = hasPermission('students', 'create');
  const canEdit = hasPermission('students', 'edit');
  const [filter, setFilter] = useState('all');
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [notice, setNotice] = useState('');

  const list = useLoad(() => ListAdmissions(filter), [filter]);
  const applications = list.data?.applications ?? [];
  const counts = list.data?.counts;
  // The banner shows the last error and is cleared whenever a load starts.
  useEffect(() => {
    if (list.loading) setActionError(null);
  }, [list.loading]);
  const banner = actionError ?? (list.error !== null && !list.loading ? errorMessage(list.error, 'Failed to load admissions') : null);

  // Runs a dialog's call; success closes it and reloads, failure shows in the banner.
  const attempt = async (run: () => Promise<unknown>, fallback: string, after?: () => void) => {
    setNotice('');
    try {
      await run();
      setDialog(null);
      after?.();
      await list.reload();
    } catch (err) {
      setActionError(errorMessage(err, fallback));
    }
  };

  const save = (editing: AdmissionApplication | null) => (form: ApplicationForm) =>
    attempt(() => (editing ? UpdateAdmission(editing.id, requestFromForm(form)) : CreateAdmission(requestFromForm(form))), 'Save failed');

  const letter = async (a: AdmissionApplication) => {
    try {
      await DownloadAdmissionLetter(a.id);
    } catch (err) {
      setActionError(errorMessage(err, 'Download failed'));
    }
  };

  const enroll = (a: AdmissionApplication, number: string) => {
    let given = '';
    return attempt(
      async () => {
        given = (await EnrollAdmission(a.id, number)).admission_number;
      },
      'Enrollment failed',
      () => setNotice(`${a.name} enrolled with admission number ${given}.`),
    );
  };

  return (
    <PageFrame
      title="Admission Applications"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Admissions' }]}
      actions={
        canCreate && (
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'form', editing: null, initial: emptyApplication })}>
            + New Application
          </button>
        )
      }
    >
      {banner && <div className="alert-box alert-danger">{banner}</div>}
      {notice && !banner && <div className="alert-box alert-success">{notice}</div>}

      <div className="admission-cards">
        {STATUS_CARDS.map((status) => (
          <button key={status} type="button" className={`card admission-card${filter === status ? ' active' : ''}`} onClick={() => setFilter(status)}>
            <span className="admission-count">{countOf(counts, status)}</span>
            <span className="admission-label">{status}</span>
          </button>
        ))}
        <button type="button" className={`card admission-card${filter === 'all' ? ' active' : ''}`} onClick={() => setFilter('all')}>
          <span className="admission-count">{countOf(counts, 'total')}</span>
          <span className="admission-label">Total</span>
        </button>
      </div>

      {list.loading ? (
        <p className="muted">Loading admissions…</p>
      ) : applications.length === 0 ? (
        <p className="muted">No applications found.</p>
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Date</th>
                <th>Applicant</th>
                <th>Form</th>
                <th>Gender</th>
                <th>Guardian</th>
                <th>Status</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {applications.map((a) => (
                <tr key={a.id}>
                  <td>{shownDate(a.applied_at)}</td>
                  <td>
                    {a.name}
                    {a.previous_school && <div className="muted small">{a.previous_school}</div>}
                  </td>
                  <td>Form {a.form}</td>
                  <td>{a.gender === 'M' || a.gender === 'F' ? a.gender : '-'}</td>
                  <td>
                    {a.guardian_name || '-'}
                    {a.guardian_phone && <div className="muted small">{a.guardian_phone}</div>}
                  </td>
                  <td>
                    <Badge tone={STATUS_TONES[a.status] ?? 'secondary'}>{a.status}</Badge>
                  </td>
                  <td className="row-actions">
                    {a.status === 'pending' && canEdit && (
                      <>
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'review', application: a })}>
                          Review
                        </button>
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'form', editing: a, initial: formFromApplication(a) })}>
                          Edit
                        </button>
                      </>
                    )}
                    {a.status === 'accepted' && (
                      <>
                        {canCreate && (
                          <button type="button" className="btn btn-primary btn-sm" onClick={() => setDialog({ kind: 'enroll', application: a })}>
                            Enroll
                          </button>
                        )}
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => void letter(a)}>
                          Letter
                        </button>
                      </>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {dialog?.kind === 'form' && (
        <ApplicationFormDialog editing={dialog.editing !== null} initial={dialog.initial} onClose={() => setDialog(null)} onSave={save(dialog.editing)} />
      )}
      {dialog?.kind === 'review' && (
        <ReviewDialog
          application={dialog.application}
          onClose={() => setDialog(null)}
          onDecide={(status, notes) => void attempt(() => ReviewAdmission(dialog.application.id, { status, review_notes: notes }), 'Review failed')}
        />
      )}
      {dialog?.kind === 'enroll' && (
        <EnrollDialog application={dialog.application} onClose={() => setDialog(null)} onEnroll={(number) => void enroll(dialog.application, number)} />
      )}
    </PageFrame>
  );
}
