import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { DataTable } from './DataTable';
import { Dialog } from './Dialog';
import { FormDialog, useSave } from './FormDialog';
import { PageFrame } from './PageFrame';
import { Pager } from './Pager';

const update = { version: '1.2.0', download_url: 'http://127.0.0.1:8080/static/downloads/c.exe', release_notes: 'Faster fees screen', required: false };

function frame() {
  return render(
    <MemoryRouter>
      <PageFrame title="Fee Management">content</PageFrame>
    </MemoryRouter>,
  );
}

describe('update banner in the page frame', () => {
  it('shows the newer version, opens the download and can be dismissed', async () => {
    const bridge = installFakeBridge({ CheckForUpdate: () => update });
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    frame();
    await act(async () => {});
    expect(bridge.callsOf('CheckForUpdate')).toHaveLength(1);
    const banner = screen.getByRole('status');
    expect(banner.textContent).toBe('🚀 Corvalen Desktop 1.2.0 is available. Faster fees screenDownload UpdateDismiss');
    expect(banner.querySelector('strong')?.textContent).toBe('Corvalen Desktop 1.2.0');
    fireEvent.click(screen.getByText('Download Update'));
    expect(open).toHaveBeenCalledWith(update.download_url, '_blank');
    fireEvent.click(screen.getByText('Dismiss'));
    expect(screen.queryByText('Download Update')).toBeNull();
  });

  it.each([
    ['null', () => null],
    ['a failure', () => {
      throw 'update manifest returned status 404';
    }],
  ])('shows nothing on %s', async (_, answer) => {
    installFakeBridge({ CheckForUpdate: answer });
    frame();
    await act(async () => {});
    expect(screen.queryByText(/is available/)).toBeNull();
    expect(screen.getByText('Fee Management')).toBeTruthy();
  });

  it('an empty download address opens nothing', async () => {
    installFakeBridge({ CheckForUpdate: () => ({ ...update, download_url: '', release_notes: '' }) });
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    frame();
    await act(async () => {});
    fireEvent.click(screen.getByText('Download Update'));
    expect(open).not.toHaveBeenCalled();
  });
});

describe('pager', () => {
  const numbers = () => Array.from(document.querySelectorAll('.pager button')).map((b) => b.textContent);
  it.each([
    [1, 1, []],
    [1, 10, ['‹ Prev', '1', '2', '3', 'Next ›']],
    [5, 10, ['‹ Prev', '3', '4', '5', '6', '7', 'Next ›']],
    [10, 10, ['‹ Prev', '8', '9', '10', 'Next ›']],
  ])('page %i of %i', (page, total, expected) => {
    render(<Pager page={page} totalPages={total} onPageChange={() => {}} />);
    expect(numbers()).toEqual(expected);
  });

  it('disables the ends and reports the chosen page', () => {
    const change = vi.fn();
    const { rerender } = render(<Pager page={10} totalPages={10} onPageChange={change} />);
    expect((screen.getByText('Next ›') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('‹ Prev'));
    fireEvent.click(screen.getByText('8'));
    rerender(<Pager page={1} totalPages={10} onPageChange={change} />);
    expect((screen.getByText('‹ Prev') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Next ›'));
    expect(change.mock.calls).toEqual([[9], [8], [2]]);
  });
});

describe('dialog', () => {
  it('closes on the dark layer and ✕, never on a click inside', () => {
    const close = vi.fn();
    render(
      <Dialog open onClose={close} title="Edit" footer={<button>Save</button>}>
        <p>body</p>
      </Dialog>,
    );
    fireEvent.mouseDown(screen.getByText('body'));
    fireEvent.mouseDown(screen.getByText('Save'));
    expect(close).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('.dialog-overlay')!);
    fireEvent.click(screen.getByText('✕'));
    expect(close).toHaveBeenCalledTimes(2);
  });

  it('draws nothing when closed, and a given width lifts the 520-pixel limit', () => {
    const { rerender } = render(<Dialog open={false} onClose={() => {}} title="T">b</Dialog>);
    expect(document.querySelector('.dialog-overlay')).toBeNull();
    rerender(<Dialog open onClose={() => {}} title="T" width={900}>b</Dialog>);
    const panel = screen.getByRole('dialog');
    expect([panel.style.width, panel.style.maxWidth]).toEqual(['900px', 'none']);
  });
});

describe('form dialog', () => {
  function Editor({ save, onClose = () => {} }: { save: () => Promise<void>; onClose?: () => void }) {
    const state = useSave();
    const submit = () => state.run(save, 'Failed to save');
    return (
      <FormDialog title="New Record" onClose={onClose} saveLabel="Save Record" onSave={submit} state={state}>
        <input aria-label="Name" />
      </FormDialog>
    );
  }
  const saveButton = () => screen.getByText('Save Record') as HTMLButtonElement;

  it('disables its button while the save runs and shows the refusal, or the fallback for an empty one', async () => {
    let refuse!: (reason: unknown) => void;
    render(<Editor save={() => new Promise((_, reject) => (refuse = reject))} />);
    fireEvent.click(saveButton());
    expect(saveButton().disabled).toBe(true);
    await act(async () => refuse('name is required'));
    expect(saveButton().disabled).toBe(false);
    expect(document.querySelector('.error-text')?.textContent).toBe('name is required');

    fireEvent.click(saveButton());
    expect(document.querySelector('.error-text')).toBeNull();
    await act(async () => refuse(''));
    expect(document.querySelector('.error-text')?.textContent).toBe('Failed to save');
  });

  it('Cancel closes without saving', () => {
    const save = vi.fn(async () => {});
    const close = vi.fn();
    render(<Editor save={save} onClose={close} />);
    fireEvent.click(screen.getByText('Cancel'));
    expect(close).toHaveBeenCalledTimes(1);
    expect(save).not.toHaveBeenCalled();
  });
});

describe('data table', () => {
  it('draws a header and a cell per column, with the column and cell classes and the row attributes', () => {
    const rows = [{ id: 7, name: 'Amani', fee: 1500 }, { id: 9, name: 'Baraka', fee: 0 }];
    render(
      <DataTable
        columns={[
          { header: 'Name', cell: (r) => r.name },
          { header: 'Fee', cell: (r) => r.fee, className: 'num' },
          { header: 'Actions', cell: () => 'Edit', cellClassName: 'row-actions' },
        ]}
        rows={rows}
        rowKey={(r) => r.id}
        rowAttributes={(r) => ({ 'data-row': r.id })}
      />,
    );
    const table = document.querySelector('table.data-table')!;
    expect(Array.from(table.querySelectorAll('th')).map((th) => [th.textContent, th.className])).toEqual([['Name', ''], ['Fee', 'num'], ['Actions', '']]);
    const cells = Array.from(table.querySelectorAll('tbody tr')).map((tr) => [tr.getAttribute('data-row'), ...Array.from(tr.children).map((td) => td.outerHTML)]);
    expect(cells).toEqual([
      ['7', '<td>Amani</td>', '<td class="num">1500</td>', '<td class="row-actions">Edit</td>'],
      ['9', '<td>Baraka</td>', '<td class="num">0</td>', '<td class="row-actions">Edit</td>'],
    ]);
  });
});
