import { describe, expect, it } from 'vitest';
import type { Invoice } from '../../bridge';
import { searchInvoices, sentItems, statusLabel } from './InvoicesScreen';

const invoice = (id: number, number: string, student?: object) => ({ id, invoice_number: number, student }) as Invoice;

describe('invoices screen rules', () => {
  it('searches number, student name and admission number, any case', () => {
    const list = [invoice(1, 'INV-000001', { name: 'Amani Wanjiru', admission_number: 'TH/2026/001' }), invoice(2, 'INV-000002')];
    expect(searchInvoices(list, 'amani').map((i) => i.id)).toEqual([1]);
    expect(searchInvoices(list, 'th/2026').map((i) => i.id)).toEqual([1]);
    expect(searchInvoices(list, '000002').map((i) => i.id)).toEqual([2]);
    expect(searchInvoices(list, '  ').length).toBe(2);
  });

  it('sends only described items above 0', () => {
    expect(sentItems([{ description: 'Trip', amount: '1500.5' }, { description: 'Free', amount: '0' }, { description: '', amount: '90' }])).toEqual([
      { description: 'Trip', amount: 1500.5 },
    ]);
    expect(sentItems([{ description: 'Nothing', amount: '' }])).toEqual([]);
  });

  it('shows partially_paid with a blank', () => {
    expect(statusLabel('partially_paid')).toBe('partially paid');
  });
});
