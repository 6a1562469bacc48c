import { useEffect, useRef } from 'react';
import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Filler,
  Legend,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
  type ChartConfiguration,
} from 'chart.js';

Chart.register(BarController, BarElement, CategoryScale, Filler, Legend, LinearScale, LineController, LineElement, PointElement, Tooltip);

interface ChartCanvasProps {
  config: ChartConfiguration;
  height: number;
  label: string;
}

/**
 * A bar or line chart of the result screens, redrawn when its configuration
 * changes. The figures also ride on the canvas as text, for assistive tools.
 */
export function ChartCanvas({ config, height, label }: ChartCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const context = canvas.current?.getContext('2d');
    if (!context) return; // no canvas support (tests without a browser)
    const chart = new Chart(context, {
      ...config,
      options: { responsive: true, maintainAspectRatio: false, animation: false, ...config.options },
    });
    return () => chart.destroy();
  }, [config]);
  const summary = config.data.datasets
    .map((set) => `${set.label ?? ''}: ${config.data.labels?.map((l, i) => `${String(l)} ${String(set.data[i])}`).join(', ')}`)
    .join('; ');
  return (
    <div style={{ position: 'relative', height }}>
      <canvas ref={canvas} role="img" aria-label={label} data-summary={summary} />
    </div>
  );
}
