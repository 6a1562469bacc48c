import { useState } from 'react';
import {
  GetAtRiskStudents,
  GetAuthorisedSubjects,
  GetClassesPerformanceSummary,
  GetClassRankings,
  ListClasses,
  ListStreams,
  ListSubjects,
  type AcademicClass,
  type StaffInfo,
  type Stream,
  type Subject,
} from '../../bridge';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { fromReply, listFrom, type AtRiskRow, type RankingRow, type SummaryRow } from './grading';
import { AnalyticsView } from './AnalyticsView';
import { RecordMarksView } from './RecordMarksView';
import { SummaryView } from './SummaryView';
import './performance.css';

type View = 'analytics' | 'summary' | 'record';

/** A subject as the authorised-subjects reply may spell it. */
export interface MarkableSubject {
  id?: number;
  ID?: number;
  name?: string;
  Name?: string;
}

export interface PerformanceData {
  classes: AcademicClass[];
  streams: Stream[];
  subjects: Subject[];
  summary: SummaryRow[];
  atRisk: AtRiskRow[];
  markable: MarkableSubject[];
}

const EMPTY: PerformanceData = { classes: [], streams: [], subjects: [], summary: [], atRisk: [], markable: [] };

// Each step that fails is written to the console; the screen shows what it has.
async function quietly<T>(what: string, load: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await load();
  } catch (err) {
    console.error(`Failed to load ${what}:`, err);
    return fallback;
  }
}

async function loadPerformance(term: string, examType: string, user: StaffInfo | null): Promise<PerformanceData> {
  const [classes, subjects, streams, summary, atRisk] = await Promise.all([
    quietly('classes', ListClasses, [] as AcademicClass[]),
    quietly('subjects', ListSubjects, [] as Subject[]),
    quietly('streams', ListStreams, [] as Stream[]),
    quietly('performance summary', () => GetClassesPerformanceSummary(term, examType), null),
    quietly('at-risk students', () => GetAtRiskStudents(term, examType), null),
  ]);
  const data: PerformanceData = {
    classes: classes ?? [],
    subjects: subjects ?? [],
    streams: streams ?? [],
    summary: listFrom<SummaryRow>(summary ?? undefined),
    atRisk: listFrom<AtRiskRow>(atRisk ?? undefined),
    markable: subjects ?? [],
  };
  if (user) {
    const reply = await quietly('authorised subjects', () => GetAuthorisedSubjects(user.id ?? 0, user.role ?? '', 0, 0), null);
    const authorised = fromReply<{ all?: boolean; subjects?: MarkableSubject[] }>(reply ?? undefined);
    data.markable = authorised?.all ? data.subjects : (authorised?.subjects ?? []);
  }
  return data;
}

/** What the class rankings card asks for. */
interface RankingQuery {
  className: string;
  stream: string;
  term: string;
  examType: string;
}

export function PerformanceScreen() {
  const { user, loading: sessionLoading } = useSession();
  const [view, setView] = useState<View>('analytics');
  const [term, setTerm] = useState('1');
  const [examType, setExamType] = useState('Endterm');
  // The loading sequence runs on opening and on "Refresh", with the filters of that moment.
  const [loadedWith, setLoadedWith] = useState({ term: '1', examType: 'Endterm' });
  const [rankingStream, setRankingStream] = useState('All Streams');
  const [ranking, setRanking] = useState<RankingQuery | null>(null);

  const performance = useLoad(
    async () => {
      const data = await loadPerformance(loadedWith.term, loadedWith.examType, user);
      const first = data.classes[0];
      setRanking(first ? { className: first.name, stream: rankingStream, ...loadedWith } : null);
      return data;
    },
    [loadedWith],
    { initial: EMPTY, enabled: !sessionLoading },
  );
  const rankings = useLoad(
    () => (ranking ? quietly('class rankings', () => GetClassRankings(ranking.className, ranking.stream, ranking.term, ranking.examType), null) : Promise.resolve(null)),
    [ranking],
  );
  const data = performance.data ?? EMPTY;

  const viewButton = (id: View, label: string) => (
    <button type="button" className={`btn btn-sm ${view === id ? 'btn-primary' : 'btn-secondary'}`} onClick={() => setView(id)}>
      {label}
    </button>
  );

  return (
    <PageFrame
      title="Academic Performance"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Academic Performance' }]}
      actions={
        <div className="button-row">
          {viewButton('analytics', 'Analytics')}
          {viewButton('summary', 'Summary')}
          {viewButton('record', 'Record Marks')}
        </div>
      }
    >
      {view === 'analytics' && (
        <AnalyticsView
          data={data}
          loading={performance.loading}
          term={loadedWith.term}
          rankings={listFrom<RankingRow>(rankings.data ?? undefined)}
          rankingClass={ranking?.className ?? ''}
          rankingStream={rankingStream}
          onRankingClass={(className) => setRanking({ className, stream: rankingStream, term, examType })}
          onRankingStream={(stream) => {
            setRankingStream(stream);
            if (ranking?.className) setRanking({ className: ranking.className, stream, term, examType });
          }}
        />
      )}
      {view === 'summary' && (
        <SummaryView
          data={data}
          loading={performance.loading}
          term={term}
          examType={examType}
          onTerm={setTerm}
          onExamType={setExamType}
          onRefresh={() => setLoadedWith({ term, examType })}
        />
      )}
      {view === 'record' && (
        <RecordMarksView data={data} term={term} examType={examType} onTerm={setTerm} onExamType={setExamType} />
      )}
    </PageFrame>
  );
}
