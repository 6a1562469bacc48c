import { describe, expect, it } from 'vitest';
import { analysisChart, analysisRows, bulkFileName } from './ReportsScreen';
import { markText } from './ReportCardViewer';

describe('reports', () => {
  it('reads analysis rows from a list, its data or its Data member', () => {
    expect(analysisRows([{ form: 1 }])).toEqual([{ form: 1 }]);
    expect(analysisRows({ data: [{ form: 2 }] })).toEqual([{ form: 2 }]);
    expect(analysisRows({ Data: [{ form: 3 }] })).toEqual([{ form: 3 }]);
    expect(analysisRows({ data: 'x' })).toEqual([]);
    expect(analysisRows(null)).toEqual([]);
  });

  it('draws one data set per form over the twelve grades, zero where a grade has no row', () => {
    const chart = analysisChart('performance', [
      { form: 2, grade: 'B', count: 4 },
      { form: 1, grade: 'A', count: 3 },
    ]);
    expect(chart.data.labels).toHaveLength(12);
    expect(chart.data.datasets.map((d) => d.label)).toEqual(['Grade 1', 'Grade 2']);
    expect(chart.data.datasets[0].data.slice(0, 4)).toEqual([3, 0, 0, 0]);
    expect(chart.data.datasets[1].data[3]).toBe(4);
  });

  it('names the bulk file with two underscores for all grades, and shows no mark as "-"', () => {
    expect(bulkFileName('', '1')).toBe('Report_Forms__Term1.zip');
    expect(bulkFileName('Form 2', '3')).toBe('Report_Forms_Form_2_Term3.zip');
    expect([-1, 0, 79.6, null].map(markText)).toEqual(['-', '0', '80', '-']);
  });
});
