import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { Dialog } from './Dialog';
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
