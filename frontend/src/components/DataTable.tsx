// A table drawn from column definitions: one header and one cell per column.
import type { ReactNode } from 'react';

export interface Column<T> {
  header: ReactNode;
  cell: (row: T) => ReactNode;
  /** Set on the header and on every cell of the column (e.g. "num" for figures). */
  className?: string;
  /** Set on the cells only (the header keeps the plain style). */
  cellClassName?: string;
}

interface DataTableProps<T> {
  columns: Column<T>[];
  rows: T[];
  rowKey: (row: T) => string | number;
  /** Attributes of a row's element, such as the data-* names tests and styles find it by. */
  rowAttributes?: (row: T) => Record<string, string | number>;
  className?: string;
}

export function DataTable<T>({ columns, rows, rowKey, rowAttributes, className = 'data-table' }: DataTableProps<T>) {
  return (
    <table className={className}>
      <thead>
        <tr>
          {columns.map((column, i) => (
            <th key={i} className={column.className}>
              {column.header}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={rowKey(row)} {...rowAttributes?.(row)}>
            {columns.map((column, i) => (
              <td key={i} className={column.cellClassName ?? column.className}>
                {column.cell(row)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
