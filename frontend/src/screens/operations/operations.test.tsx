import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Borrow, LibraryBook, PayrollEntry, StoreItem } from '../../bridge';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { designFrom } from './cardTemplate';
import { IdCardsScreen } from './IdCardsScreen';
import { bookBody, LibraryScreen } from './LibraryScreen';
import { PayrollScreen } from './PayrollScreen';
import { stockStatus } from './stock';
import { StoresScreen } from './StoresScreen';

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
  vi.spyOn(window, 'confirm').mockReturnValue(true);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
const change = async (el: HTMLElement, value: string) => {
  fireEvent.change(el, { target: { value } });
  await settle();
};
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

// ---- stores ----

const item = (id: number, name: string, stock: number, reorder: number): StoreItem => ({
  id,
  school_id: 1,
  name,
  category: 'Stationery',
  unit: 'reams',
  quantity_in_stock: stock,
  reorder_level: reorder,
  unit_cost: 650,
  created_at: '',
  updated_at: '',
});

describe('stores', () => {
  it.each([
    [11, 10, 'Optimal', false],
    [10, 10, 'Low Stock', true],
    [3, 10, 'Low Stock', true],
    [0, 10, 'Out of Stock', true],
    [-2, 10, 'Out of Stock', true],
  ])('stock %d against reorder %d reads %s', (stock, reorder, label, low) => {
    expect(stockStatus({ quantity_in_stock: stock, reorder_level: reorder })).toMatchObject({ label, low });
  });

  const openStores = (extra = {}) =>
    renderScreen(StoresScreen, [perm('store', true, true), perm('students')], {
      ListStoreItems: () => [item(1, 'Foolscap', 7, 20)],
      ListStoreCategories: () => [{ id: 1, name: 'Stationery' }],
      ListStoreIssuances: () => [],
      ListStudents: () => ({ students: [{ id: 5, name: 'Amani Njoroge', admission_number: 'A/5', form: 1, stream: 'East', is_active: true }], total: 1, total_pages: 1, page: 1 }),
      ...extra,
    });

  it('sends a cleared Qty as null and shows the refusal', async () => {
    const bridge = await openStores({
      CreateStoreItem: () => {
        throw '[invalid_field] Some fields are missing or have the wrong type (quantity_in_stock: must be a number, not empty)';
      },
    });
    await click(screen.getByText('+ New Entry'));
    await change(field('Item Name'), 'Chalk');
    await change(field('Qty'), '');
    await click(screen.getByText('Save Item'));
    expect(bridge.callsOf('CreateStoreItem')).toEqual([[{ name: 'Chalk', category: '', unit: 'pieces', quantity_in_stock: null, reorder_level: 10, unit_cost: 0 }]]);
    expect(alerts[0]).toContain('quantity_in_stock');
    expect(screen.getByText('New Stock Entry')).toBeTruthy();
  });

  it('issues to a chosen student and clears the choice when the type changes', async () => {
    const bridge = await openStores();
    await click(screen.getByText('ISSUE'));
    const confirm = screen.getByText('Confirm Issuance') as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    await change(field('Select Student'), '5');
    expect(confirm.disabled).toBe(false);
    await change(field('Recipient Type'), 'teacher');
    expect(confirm.disabled).toBe(true);
    await change(field('Recipient Type'), 'student');
    await change(field('Select Student'), '5');
    await change(field('Quantity to Issue'), '3');
    await click(confirm);
    expect(bridge.callsOf('IssueStoreItem')).toEqual([
      [{ item_id: 1, quantity: 3, issued_to_type: 'student', issued_to_id: 5, issued_to: 'Amani Njoroge', notes: '' }],
    ]);
    expect(bridge.callsOf('ListStoreItems')).toHaveLength(2);
  });

  it('says why a category could not be deleted', async () => {
    await openStores({
      DeleteStoreCategory: () => {
        throw '[conflict] The category "Stationery" is used by 1 item; move them first';
      },
    });
    await click(screen.getByText('Categories'));
    await click(screen.getByLabelText('Delete Stationery'));
    expect(alerts).toEqual(['[conflict] The category "Stationery" is used by 1 item; move them first']);
  });

  it('hides + New Entry from a view-only user', async () => {
    await renderScreen(StoresScreen, [perm('store')], { ListStoreItems: () => [] });
    expect(screen.queryByText('+ New Entry')).toBeNull();
    expect(screen.getByText('No inventory')).toBeTruthy();
  });
});

// ---- library ----

const book = (id: number, title: string, available: number, category = 'Science'): LibraryBook => ({
  id,
  title,
  author: 'KLB',
  isbn: '',
  publisher: '',
  published_year: 0,
  category,
  total_copies: 3,
  available_copies: available,
  shelf_location: '',
  description: '',
  cover_url: '',
});
const loan = (id: number, due: Date, extra: Partial<Borrow> = {}): Borrow => ({
  id,
  book_id: 1,
  book: book(1, 'Chemistry', 0),
  borrower_type: 'student',
  borrower_id: 14,
  borrowed_at: '2026-01-01T08:00:00Z',
  due_date: due.toISOString(),
  is_returned: false,
  overdue_fine: 0,
  notes: '',
  ...extra,
});

describe('library', () => {
  const books = [book(1, 'Chemistry', 0), book(2, 'Biology', 2, 'Science'), book(3, 'Kigogo', 1, 'Kiswahili')];
  const openLibrary = (permissions = [perm('library', true, true)], extra = {}) =>
    renderScreen(LibraryScreen, permissions, {
      ListLibraryBooks: (_q: unknown, category: unknown) => books.filter((b) => !category || b.category === category),
      ListBorrows: () => [loan(7, new Date(Date.now() - 86400000))],
      ListOverdueBorrows: () => [loan(8, new Date(Date.now() - 3 * 86400000))],
      ...extra,
    });

  it('marks a book with no copy free and leaves it out of the borrow list', async () => {
    await openLibrary();
    const row = screen.getByText('Chemistry').closest('tr')!;
    expect(within(row).getByText('0').className).toContain('badge-danger');
    await click(screen.getByText('+ Borrow'));
    const options = Array.from((field('Book *') as unknown as HTMLSelectElement).options).map((o) => o.textContent);
    expect(options).toEqual(['Select a book…', 'Biology (2 available)', 'Kigogo (1 available)']);
  });

  it('shows a loan due yesterday as overdue, and an overdue one without a fine with an empty cell', async () => {
    await openLibrary();
    await click(screen.getByText('🔖 Active Borrows'));
    expect(screen.getByText('Overdue')).toBeTruthy();
    await click(screen.getByText('⚠️ Overdue'));
    const row = screen.getByText('0 days').closest('tr')!;
    expect(row.querySelectorAll('td')[5].textContent).toBe('');
  });

  it('searches once the typing pauses and narrows the categories with the filter', async () => {
    const bridge = await openLibrary();
    expect(Array.from(screen.getByLabelText('Category').querySelectorAll('option')).map((o) => o.textContent)).toEqual(['All Categories', 'Kiswahili', 'Science']);
    vi.useFakeTimers();
    fireEvent.change(screen.getByPlaceholderText('Search by title, author, or ISBN…'), { target: { value: 'ch' } });
    fireEvent.change(screen.getByPlaceholderText('Search by title, author, or ISBN…'), { target: { value: 'chem' } });
    await act(async () => vi.advanceTimersByTime(299));
    expect(bridge.callsOf('ListLibraryBooks')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    await settle();
    expect(bridge.callsOf('ListLibraryBooks')).toEqual([['', ''], ['chem', '']]);
    await change(screen.getByLabelText('Category'), 'Kiswahili');
    expect(Array.from(screen.getByLabelText('Category').querySelectorAll('option')).map((o) => o.textContent)).toEqual(['All Categories', 'Kiswahili']);
  });

  it('builds the bodies with their defaults and requires the key fields', async () => {
    expect(bookBody({ title: 'T', author: 'A', total_copies: '', published_year: '' })).toMatchObject({ total_copies: 1, published_year: 0, isbn: '' });
    expect(bookBody({ title: 'T', author: 'A', total_copies: '0', published_year: '2001' })).toMatchObject({ total_copies: 1, published_year: 2001 });
    const bridge = await openLibrary();
    await click(screen.getByText('+ Add Book'));
    await click(screen.getByText('Save Book'));
    expect(screen.getByText('Title and author are required')).toBeTruthy();
    await click(screen.getByText('×'));
    await click(screen.getByText('+ Borrow'));
    await change(field('Book *'), '2');
    await change(field('Borrower ID *'), '14');
    await change(field('Due Days (default 14)'), '');
    await click(screen.getByText('Confirm Borrow'));
    expect(bridge.callsOf('BorrowBook')).toEqual([[2, { borrower_type: 'student', borrower_id: 14, due_days: 14, notes: '' }]]);
  });

  it('offers no writes to a view-only user', async () => {
    await openLibrary([perm('library')]);
    expect(screen.queryByText('+ Add Book')).toBeNull();
    expect(screen.queryByText('+ Borrow')).toBeNull();
    expect(screen.queryByText('Edit')).toBeNull();
  });
});

// ---- payroll ----

const entry = (id: number, status = 'pending'): PayrollEntry => ({
  id,
  teacher_id: id,
  month: 3,
  year: 2026,
  basic_salary: 40000,
  house_allowance: 8000,
  commuter_allowance: 2000,
  class_teacher_allow: 0,
  extra_duties: 0,
  remedial_pay: 0,
  gross_pay: 50000,
  paye: 7000,
  nhif: 1375,
  nssf: 3000,
  housing_levy: 625,
  sacco_deduction: 0,
  other_deductions: 0,
  net_pay: 38000,
  status,
  paid_at: null,
  teacher: { id, name: `Staff ${id}`, employee_id: `EMP-000${id}` },
});

describe('payroll', () => {
  it('shows allowances and deductions per row and in the summary', async () => {
    await renderScreen(PayrollScreen, [perm('payroll', true, true)], { ListPayroll: () => [entry(1), entry(2, 'paid')] });
    const row = screen.getByText('Staff 1').closest('tr')!;
    expect(row.textContent).toContain(`+KES ${(10000).toLocaleString()}`);
    expect(row.textContent).toContain(`-KES ${(12000).toLocaleString()}`);
    const summary = screen.getByText('Deductions Summary').closest('section')!;
    expect(summary.textContent).toContain(`Total Deductions KES ${(24000).toLocaleString()}`.replace(' KES', 'KES'));
    expect(summary.textContent).toContain('1/2');
  });

  it('marks exactly the selected entries paid, and the heading box selects all or none', async () => {
    const bridge = await renderScreen(PayrollScreen, [perm('payroll', true, true)], { ListPayroll: () => [entry(1), entry(2), entry(3)] });
    await click(screen.getByLabelText('Select Staff 1'));
    await click(screen.getByLabelText('Select Staff 3'));
    await click(screen.getByText('Mark 2 Paid'));
    expect(bridge.callsOf('ProcessSelectedPayroll')).toEqual([[[1, 3]]]);
    expect(screen.queryByText(/^Mark \d Paid$/)).toBeNull();
    await click(screen.getByLabelText('Select all'));
    expect(screen.getByText('Mark 3 Paid')).toBeTruthy();
    await click(screen.getByLabelText('Select all'));
    expect(screen.queryByText(/^Mark \d Paid$/)).toBeNull();
  });

  it('shows the empty panel for a month without entries and reloads when the period changes', async () => {
    const bridge = await renderScreen(PayrollScreen, [perm('payroll', true, true)], { ListPayroll: () => [] });
    expect(screen.getByText('No payroll records')).toBeTruthy();
    expect(screen.queryByText('Deductions Summary')).toBeNull();
    await click(screen.getByText('Process Month'));
    await change(field('Month'), '1');
    const now = new Date();
    expect(bridge.callsOf('ListPayroll')).toEqual([[now.getMonth() + 1, now.getFullYear()], [1, now.getFullYear()]]);
    await click(screen.getByText('Run Processor'));
    expect(bridge.callsOf('ProcessPayroll')).toEqual([[1, now.getFullYear()]]);
  });
});

// ---- identity cards ----

describe('identity cards', () => {
  it('keeps default colours where the loaded template has none', () => {
    const loaded = designFrom({ header_bg: '', header_text: '#000000', accent_color: '', card_bg: '', card_text: '', font_size: '', show_photo: false, show_qr: true, show_footer: true, show_school_name: true, id: 1, school_id: 1, photo_x: 0, photo_y: 0, photo_w: 0, photo_h: 0 });
    expect(loaded).toMatchObject({ header_bg: '#1D2B3A', header_text: '#000000', font_size: 'medium', show_photo: false });
  });

  it('proposes the cards file by form and stream, and sends the staff download without a body', async () => {
    const bridge = await renderScreen(IdCardsScreen, [perm('identity', true, true)], {
      GetIDCardsOverview: () => ({ total: 10, printed: 0, pending: 10, streams: [{ id: 1, name: 'East' }], students: [] }),
      GetIDCardTemplate: () => null,
      DownloadPDF: () => '/tmp/x.pdf',
    });
    await click(screen.getByText('🖨️ Generate Student PDFs'));
    await change(field('Filter by Class'), '2');
    await change(field('Stream'), 'East');
    await click(screen.getByText('🖨️ Generate Student PDFs'));
    await click(screen.getByText('🖨️ Generate Staff PDFs'));
    expect(bridge.callsOf('DownloadPDF')).toEqual([
      ['/edu/api/v1/id-cards/generate', { form: 'all', stream: 'all' }, 'Student_IDs_Form_all_all.pdf'],
      ['/edu/api/v1/id-cards/generate', { form: '2', stream: 'East' }, 'Student_IDs_Form_2_East.pdf'],
      ['/edu/api/v1/id-cards/generate-staff', null, 'Staff_IDs.pdf'],
    ]);
  });

  it('drops the header band when the school name is switched off', async () => {
    await renderScreen(IdCardsScreen, [perm('identity', true, true)], { GetIDCardsOverview: () => ({ total: 0, printed: 0, pending: 0 }) });
    expect(screen.getByTestId('card-header').textContent).toContain('KILIMA SECONDARY SCHOOL');
    expect(screen.getByText('SAMPLE STUDENT')).toBeTruthy();
    await click(screen.getByText('🎨 Customize Template'));
    await click(screen.getByLabelText('School Name'));
    expect(screen.queryByTestId('card-header')).toBeNull();
  });
});
