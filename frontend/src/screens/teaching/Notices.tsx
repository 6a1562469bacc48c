// The error and success notices of the teaching screens, each with a close button.
export interface NoticeState {
  error: string;
  success: string;
}

export function Notices({ error, success, onClose }: NoticeState & { onClose: (which: 'error' | 'success') => void }) {
  return (
    <>
      {error && (
        <div className="alert-box alert-danger notice-line" role="alert">
          <span>{error}</span>
          <button type="button" className="notice-close" aria-label="Close" onClick={() => onClose('error')}>
            ✕
          </button>
        </div>
      )}
      {success && (
        <div className="alert-box alert-success notice-line" role="status">
          <span>{success}</span>
          <button type="button" className="notice-close" aria-label="Close" onClick={() => onClose('success')}>
            ✕
          </button>
        </div>
      )}
    </>
  );
}

export const TERMS = [1, 2, 3];
