import type { ReactNode } from 'react';

interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  /** Replaces the default width (90 % of the window up to 520 pixels) and its limit. */
  width?: number | string;
}

export function Dialog({ open, onClose, title, children, footer, width }: DialogProps) {
  if (!open) return null;
  const style = width === undefined ? undefined : { width, maxWidth: 'none' };
  return (
    <div
      className="dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="dialog" role="dialog" aria-modal="true" style={style}>
        <div className="dialog-header">
          <h3>{title}</h3>
          <button type="button" className="dialog-close" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer && <div className="dialog-footer">{footer}</div>}
      </div>
    </div>
  );
}
