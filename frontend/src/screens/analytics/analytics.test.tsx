import { describe, expect, it } from 'vitest';
import { gradeOf, scoreTone, type SummaryRow } from '../performance/grading';
import { standings } from './AnalyticsScreen';

const row = (cls: string, stream: string, subject: string, mean_score: number, student_count = 25): SummaryRow => ({
  class: stream ? `${cls} ${stream}` : cls,
  class_name: cls,
  stream,
  subject,
  mean_score,
  mean_grade: '',
  student_count,
});

describe('analytics', () => {
  it('groups a class with its streams, highest mean first, counting their learners', () => {
    const rows = [row('Form 1', 'East', 'Maths', 50), row('Form 1', 'West', 'Maths', 70), row('Form 2', 'East', 'Maths', 65, 30)];
    expect(standings(rows, (r) => r.class_name!)).toEqual([
      { name: 'Form 2', mean: 65, students: 30 },
      { name: 'Form 1', mean: 60, students: 50 },
    ]);
    expect(standings(rows.filter((r) => r.class_name === 'Form 1'), (r) => r.stream).map((s) => s.name)).toEqual(['West', 'East']);
  });

  it('grades and colours a class mean at the band edges', () => {
    expect([gradeOf(60), scoreTone(60)]).toEqual(['B-', 'success']);
    expect([gradeOf(39.99), scoreTone(39.99)]).toEqual(['D', 'danger']);
  });
});
