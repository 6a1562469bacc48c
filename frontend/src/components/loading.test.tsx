import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import type { Student } from '../bridge';
import { installFakeBridge } from '../test/fakeBridge';
import { StudentPicker } from './StudentPicker';
import { useLoad } from './useLoad';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('useLoad', () => {
  it('keeps the latest request when an earlier reply arrives last', async () => {
    const replies = [deferred<string>(), deferred<string>()];
    const { result, rerender } = renderHook(({ n }) => useLoad(() => replies[n].promise, [n]), { initialProps: { n: 0 } });
    expect(result.current.loading).toBe(true);
    rerender({ n: 1 });
    await act(async () => replies[1].resolve('second'));
    await act(async () => replies[0].resolve('first'));
    expect(result.current).toMatchObject({ data: 'second', loading: false, error: null });
  });

  it('reports the error text, keeps the last data, and clears the error on success', async () => {
    let fail = false;
    const { result } = renderHook(() => useLoad(() => (fail ? Promise.reject('[NOT_FOUND] gone') : Promise.resolve(3)), []));
    await waitFor(() => expect(result.current.data).toBe(3));
    fail = true;
    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ data: 3, error: '[NOT_FOUND] gone', loading: false });
    fail = false;
    await act(() => result.current.reload());
    expect(result.current.error).toBeNull();
  });

  it('loads nothing while disabled', async () => {
    let calls = 0;
    const { result, rerender } = renderHook(({ on }) => useLoad(async () => ++calls, [], { enabled: on, initial: 0 }), { initialProps: { on: false } });
    expect(result.current).toMatchObject({ data: 0, loading: false });
    rerender({ on: true });
    await waitFor(() => expect(result.current.data).toBe(1));
    expect(calls).toBe(1);
  });
});

describe('StudentPicker', () => {
  const wanjiku: Student = { id: 41, admission_number: 'ADM/2024/041', name: 'Wanjiku Njeri', form: 3, stream: 'East', is_active: true };

  it('searches the whole register with the typed text and hands on the chosen learner', async () => {
    const bridge = installFakeBridge({
      ListStudents: (_page, search) => ({ students: search === 'wanj' ? [wanjiku] : [], total_pages: 1, total: 1, page: 1 }),
    });
    function Host() {
      const [s, setS] = useState<Student | null>(null);
      return <StudentPicker value={s} onChange={setS} />;
    }
    render(<Host />);
    await userEvent.type(screen.getByLabelText('Student'), 'wanj');
    await userEvent.click(await screen.findByRole('button', { name: /Wanjiku Njeri \(ADM\/2024\/041\) — Form 3 East/ }));
    expect(screen.getByText(/Wanjiku Njeri \(ADM\/2024\/041\)/)).toBeTruthy();
    expect(bridge.callsOf('ListStudents')).toEqual([[1, 'wanj', '', '']]);
  });
});
