export function LoadingIndicator() {
  return (
    <div className="loading-indicator" role="status" aria-label="Loading">
      <div className="spinner" />
    </div>
  );
}

/** The whole window while the start-up session check runs. */
export function LoadingView() {
  return (
    <div className="loading-view" role="status">
      <div className="spinner" />
      <p>Loading Corvalen 360…</p>
    </div>
  );
}
