/** One figure of a fee screen's summary row, with its caption below. */
export function Figure({ value, caption }: { value: string; caption: string }) {
  return (
    <div className="card fees-figure-card">
      <div className="stat-value">{value}</div>
      <div className="stat-label">{caption}</div>
    </div>
  );
}
