import { useEffect, useState } from 'react';
import { CheckForUpdate, type UpdateInfo } from '../bridge';

/** Asks once per page frame whether a newer client is published; failures show nothing. */
export function UpdateBanner() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);

  useEffect(() => {
    let current = true;
    CheckForUpdate().then(
      (info) => {
        if (current && info) setUpdate(info);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  if (!update) return null;
  return (
    <div className="update-banner" role="status">
      <span>
        🚀 <strong>Corvalen Desktop {update.version}</strong> is available.
        {update.release_notes && <span className="update-notes"> {update.release_notes}</span>}
      </span>
      <span className="update-actions">
        <button
          type="button"
          className="btn btn-light btn-sm"
          onClick={() => {
            if (update.download_url) window.open(update.download_url, '_blank');
          }}
        >
          Download Update
        </button>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => setUpdate(null)}>
          Dismiss
        </button>
      </span>
    </div>
  );
}
