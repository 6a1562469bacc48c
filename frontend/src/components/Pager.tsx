interface PagerProps {
  page: number;
  totalPages: number;
  onPageChange: (page: number) => void;
}

/** The page numbers shown: up to two either side of the current one, within 1..total. */
export function visiblePages(page: number, totalPages: number): number[] {
  const first = Math.max(1, page - 2);
  const last = Math.min(totalPages, page + 2);
  const pages: number[] = [];
  for (let n = first; n <= last; n++) pages.push(n);
  return pages;
}

export function Pager({ page, totalPages, onPageChange }: PagerProps) {
  if (totalPages <= 1) return null;
  return (
    <nav className="pager" aria-label="Pages">
      <button type="button" className="btn btn-secondary btn-sm" disabled={page <= 1} onClick={() => onPageChange(page - 1)}>
        ‹ Prev
      </button>
      {visiblePages(page, totalPages).map((n) => (
        <button
          type="button"
          key={n}
          className={`btn btn-sm ${n === page ? 'btn-primary' : 'btn-secondary'}`}
          aria-current={n === page ? 'page' : undefined}
          onClick={() => onPageChange(n)}
        >
          {n}
        </button>
      ))}
      <button type="button" className="btn btn-secondary btn-sm" disabled={page >= totalPages} onClick={() => onPageChange(page + 1)}>
        Next ›
      </button>
    </nav>
  );
}
