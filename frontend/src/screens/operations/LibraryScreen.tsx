import { useEffect, useMemo, useState } from 'react';
import {
  BorrowBook,
  CreateLibraryBook,
  DeleteLibraryBook,
  ListBorrows,
  ListLibraryBooks,
  ListOverdueBorrows,
  ReturnBook,
  UpdateLibraryBook,
  type Borrow,
  type LibraryBook,
} from '../../bridge';
import { Badge } from '../../components/Badge';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import './operations.css';

const SEARCH_PAUSE_MS = 300;

/** Two-digit day, short month and year, as Kenyan English writes them. */
export function libraryDate(text: string | undefined): string {
  if (!text) return '—';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? '—' : date.toLocaleDateString('en-KE', { day: '2-digit', month: 'short', year: 'numeric' });
}

/** The distinct non-empty categories of the books, in alphabetical order. */
export function categoriesOf(books: LibraryBook[]): string[] {
  return [...new Set(books.map((b) => b.category).filter(Boolean))].sort((a, b) => a.localeCompare(b));
}

const bookTitle = (b: Borrow) => b.book?.title || `Book #${b.book_id}`;
const listOrEmpty = <T,>(p: Promise<T[] | null>) => p.then((l) => l ?? []).catch(() => [] as T[]);
const borrower = (b: Borrow) => (b.borrower_name ? `${b.borrower_id} · ${b.borrower_name}` : String(b.borrower_id));

type Tab = 'catalogue' | 'active' | 'overdue';

export function LibraryScreen() {
  const { hasPermission } = useSession();
  const canCreate = hasPermission('library', 'create');
  const canEdit = hasPermission('library', 'edit');
  const canDelete = hasPermission('library', 'delete');
  const [tab, setTab] = useState<Tab>('catalogue');
  const [searchText, setSearchText] = useState('');
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('');
  const [bookDialog, setBookDialog] = useState<LibraryBook | 'new' | null>(null);
  const [borrowOpen, setBorrowOpen] = useState(false);

  // The catalogue reloads 300 ms after the last change of the search text.
  useEffect(() => {
    const timer = setTimeout(() => setSearch(searchText), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [searchText]);

  const catalogue = useLoad(() => listOrEmpty(ListLibraryBooks(search, category)), [search, category]);
  const active = useLoad(() => listOrEmpty(ListBorrows(true)), []);
  const overdue = useLoad(() => listOrEmpty(ListOverdueBorrows()), []);
  const books = catalogue.data ?? [];
  const categories = useMemo(() => categoriesOf(books), [books]);
  const firstLoad = catalogue.data === undefined || active.data === undefined || overdue.data === undefined;

  if (firstLoad)
    return (
      <PageFrame title="Library">
        <LoadingIndicator />
      </PageFrame>
    );

  const deleteBook = async (book: LibraryBook) => {
    if (!askConfirm('Delete this book?')) return;
    try {
      await DeleteLibraryBook(book.id);
      await catalogue.reload();
    } catch (err) {
      showAlert(`Failed to delete: ${errorMessage(err, '')}`);
    }
  };
  const giveBack = async (b: Borrow) => {
    if (!askConfirm('Mark this book as returned?')) return;
    try {
      await ReturnBook(b.id);
      await Promise.all([catalogue.reload(), active.reload(), overdue.reload()]);
    } catch (err) {
      showAlert(`Failed to return: ${errorMessage(err, '')}`);
    }
  };
  const returnButton = (b: Borrow) =>
    canEdit && (
      <button type="button" className="btn btn-sm btn-light" onClick={() => giveBack(b)}>
        Return
      </button>
    );
  const now = Date.now();

  return (
    <PageFrame title="Library Management" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Library' }]}>
      <div className="ops-row-between">
        <h2>📖 Library Management</h2>
        {canCreate && (
          <button type="button" className="btn btn-primary" onClick={() => setBookDialog('new')}>
            + Add Book
          </button>
        )}
      </div>
      <div className="ops-tabs" role="tablist">
        {(
          [
            ['catalogue', '📚 Book Catalogue'],
            ['active', '🔖 Active Borrows'],
            ['overdue', '⚠️ Overdue'],
          ] as [Tab, string][]
        ).map(([key, label]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} className={`ops-tab${tab === key ? ' ops-tab-active' : ''}`} onClick={() => setTab(key)}>
            {label}
          </button>
        ))}
      </div>

      {tab === 'catalogue' && (
        <section className="card">
          <div className="toolbar">
            <input className="search-box" placeholder="Search by title, author, or ISBN…" value={searchText} onChange={(e) => setSearchText(e.target.value)} />
            <select aria-label="Category" value={category} onChange={(e) => setCategory(e.target.value)}>
              <option value="">All Categories</option>
              {categories.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
            {canCreate && (
              <button type="button" className="btn btn-secondary" onClick={() => setBorrowOpen(true)}>
                + Borrow
              </button>
            )}
          </div>
          <table className="data-table">
            <thead>
              <tr>
                <th>Title</th>
                <th>Author</th>
                <th>Category</th>
                <th>ISBN</th>
                <th>Copies</th>
                <th>Available</th>
                <th>Shelf</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {books.length === 0 ? (
                <tr>
                  <td colSpan={8}>No books found</td>
                </tr>
              ) : (
                books.map((b) => (
                  <tr key={b.id}>
                    <td>{b.title}</td>
                    <td>{b.author}</td>
                    <td>{b.category ? <Badge tone="secondary">{b.category}</Badge> : '—'}</td>
                    <td>{b.isbn || '—'}</td>
                    <td>{b.total_copies}</td>
                    <td>
                      <Badge tone={b.available_copies > 0 ? 'success' : 'danger'}>{b.available_copies}</Badge>
                    </td>
                    <td>{b.shelf_location || '—'}</td>
                    <td>
                      {canEdit && (
                        <button type="button" className="btn btn-sm btn-light" onClick={() => setBookDialog(b)}>
                          Edit
                        </button>
                      )}{' '}
                      {canDelete && (
                        <button type="button" className="btn btn-sm btn-danger" onClick={() => deleteBook(b)}>
                          Delete
                        </button>
                      )}
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </section>
      )}

      {tab === 'active' && (
        <section className="card">
          <div className="ops-row-between">
            <span>{active.data!.length} active borrow(s)</span>
            {canCreate && (
              <button type="button" className="btn btn-secondary" onClick={() => setBorrowOpen(true)}>
                + New Borrow
              </button>
            )}
          </div>
          <table className="data-table">
            <thead>
              <tr>
                <th>Book</th>
                <th>Borrower ID</th>
                <th>Type</th>
                <th>Borrowed</th>
                <th>Due Date</th>
                <th>Status</th>
                <th>Action</th>
              </tr>
            </thead>
            <tbody>
              {active.data!.length === 0 ? (
                <tr>
                  <td colSpan={7}>No active borrows</td>
                </tr>
              ) : (
                active.data!.map((b) => {
                  const late = new Date(b.due_date).getTime() < now;
                  return (
                    <tr key={b.id}>
                      <td>{bookTitle(b)}</td>
                      <td>{borrower(b)}</td>
                      <td>
                        <Badge tone="info">{b.borrower_type}</Badge>
                      </td>
                      <td>{libraryDate(b.borrowed_at)}</td>
                      <td className={late ? 'ops-danger' : undefined}>{libraryDate(b.due_date)}</td>
                      <td>{late ? <Badge tone="danger">Overdue</Badge> : <Badge tone="success">Active</Badge>}</td>
                      <td>{returnButton(b)}</td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </section>
      )}

      {tab === 'overdue' && (
        <section className="card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Book</th>
                <th>Borrower ID</th>
                <th>Type</th>
                <th>Due Date</th>
                <th>Days Overdue</th>
                <th>Fine (KES)</th>
                <th>Action</th>
              </tr>
            </thead>
            <tbody>
              {overdue.data!.length === 0 ? (
                <tr>
                  <td colSpan={7}>No overdue books 🎉</td>
                </tr>
              ) : (
                overdue.data!.map((b) => (
                  <tr key={b.id}>
                    <td>{bookTitle(b)}</td>
                    <td>{borrower(b)}</td>
                    <td>
                      <Badge tone="info">{b.borrower_type}</Badge>
                    </td>
                    <td className="ops-danger">{libraryDate(b.due_date)}</td>
                    <td>
                      <Badge tone="danger">{b.days_overdue ?? 0} days</Badge>
                    </td>
                    <td>{b.accrued_fine !== undefined ? b.accrued_fine.toFixed(2) : ''}</td>
                    <td>{returnButton(b)}</td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </section>
      )}

      {bookDialog && (
        <BookDialog
          book={bookDialog === 'new' ? null : bookDialog}
          onClose={() => setBookDialog(null)}
          onSaved={() => {
            setBookDialog(null);
            void catalogue.reload();
          }}
        />
      )}
      {borrowOpen && (
        <BorrowDialog
          books={books}
          onClose={() => setBorrowOpen(false)}
          onSaved={() => {
            setBorrowOpen(false);
            void catalogue.reload();
            void active.reload();
          }}
        />
      )}
    </PageFrame>
  );
}

/** The library's own modal: "×" closes it, and so does a click outside it. */
function Modal({ title, width, onClose, children }: { title: string; width: number; onClose: () => void; children: React.ReactNode }) {
  return (
    <div className="dialog-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog" role="dialog" aria-modal="true" style={{ maxWidth: width, width: '90%' }}>
        <div className="dialog-header">
          <h3>{title}</h3>
          <button type="button" className="dialog-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="dialog-body">{children}</div>
      </div>
    </div>
  );
}

const BOOK_TEXTS = ['title', 'author', 'isbn', 'publisher', 'category', 'shelf_location', 'description', 'cover_url'] as const;

/** The book body: copies 1 when empty or 0, the year 0 when empty. */
export function bookBody(form: Record<string, string>) {
  const body: Record<string, string | number> = {};
  for (const key of BOOK_TEXTS) body[key] = form[key] ?? '';
  body.total_copies = parseInt(form.total_copies, 10) || 1;
  body.published_year = parseInt(form.published_year, 10) || 0;
  return body;
}

function BookDialog({ book, onClose, onSaved }: { book: LibraryBook | null; onClose: () => void; onSaved: () => void }) {
  const [form, setForm] = useState<Record<string, string>>(() => {
    const start: Record<string, string> = { total_copies: '1', published_year: '' };
    for (const key of BOOK_TEXTS) start[key] = book ? String(book[key] ?? '') : '';
    if (book) {
      start.total_copies = String(book.total_copies);
      start.published_year = book.published_year ? String(book.published_year) : '';
    }
    return start;
  });
  const [error, setError] = useState('');
  const set = (key: string) => (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => setForm((f) => ({ ...f, [key]: e.target.value }));

  const save = async () => {
    if (!form.title.trim() || !form.author.trim()) {
      setError('Title and author are required');
      return;
    }
    try {
      if (book) await UpdateLibraryBook(book.id, bookBody(form));
      else await CreateLibraryBook(bookBody(form));
      onSaved();
    } catch (err) {
      setError(errorMessage(err, 'Failed to save the book'));
    }
  };

  const field = (key: string, label: string, extra: React.InputHTMLAttributes<HTMLInputElement> = {}) => (
    <label>
      {label}
      <input value={form[key]} onChange={set(key)} {...extra} />
    </label>
  );
  return (
    <Modal title={book ? 'Edit Book' : 'Add New Book'} width={600} onClose={onClose}>
      {error && <p className="error-text">{error}</p>}
      <div className="form-grid">
        {field('title', 'Title *')}
        {field('author', 'Author *')}
        {field('isbn', 'ISBN')}
        {field('publisher', 'Publisher')}
        {field('category', 'Category', { placeholder: 'e.g. Science, Fiction' })}
        {field('total_copies', 'Total Copies *', { type: 'number', min: 1 })}
        {field('published_year', 'Published Year', { type: 'number' })}
        {field('shelf_location', 'Shelf Location', { placeholder: 'e.g. A3' })}
        <label>
          Description
          <textarea rows={2} value={form.description} onChange={set('description')} />
        </label>
      </div>
      <div className="form-buttons">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" onClick={save}>
          Save Book
        </button>
      </div>
    </Modal>
  );
}

function BorrowDialog({ books, onClose, onSaved }: { books: LibraryBook[]; onClose: () => void; onSaved: () => void }) {
  const [bookId, setBookId] = useState(0);
  const [type, setType] = useState('student');
  const [borrowerId, setBorrowerId] = useState('');
  const [dueDays, setDueDays] = useState('14');
  const [error, setError] = useState('');

  const confirm = async () => {
    const id = parseInt(borrowerId, 10) || 0;
    if (!bookId || !id) {
      setError('Book and borrower ID are required');
      return;
    }
    try {
      await BorrowBook(bookId, { borrower_type: type, borrower_id: id, due_days: parseInt(dueDays, 10) || 14, notes: '' });
      onSaved();
    } catch (err) {
      setError(errorMessage(err, 'Failed to borrow the book'));
    }
  };

  return (
    <Modal title="Borrow a Book" width={420} onClose={onClose}>
      {error && <p className="error-text">{error}</p>}
      <div className="form-grid">
        <label>
          Book *
          <select value={bookId} onChange={(e) => setBookId(Number(e.target.value))}>
            <option value={0}>Select a book…</option>
            {books
              .filter((b) => b.available_copies > 0)
              .map((b) => (
                <option key={b.id} value={b.id}>
                  {b.title} ({b.available_copies} available)
                </option>
              ))}
          </select>
        </label>
        <label>
          Borrower Type *
          <select value={type} onChange={(e) => setType(e.target.value)}>
            <option value="student">Student</option>
            <option value="staff">Staff</option>
          </select>
        </label>
        <label>
          Borrower ID *
          <input type="number" min={1} value={borrowerId} onChange={(e) => setBorrowerId(e.target.value)} />
        </label>
        <label>
          Due Days (default 14)
          <input type="number" min={1} value={dueDays} onChange={(e) => setDueDays(e.target.value)} />
        </label>
      </div>
      <div className="form-buttons">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" onClick={confirm}>
          Confirm Borrow
        </button>
      </div>
    </Modal>
  );
}
