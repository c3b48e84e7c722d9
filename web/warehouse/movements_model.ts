// The movements chart's geometry: the period's days ending today (UTC), the
// top value, the axis, the bars of each day and which days carry a date.
import type { MovementsReply } from "./api";

export const CHART = { axis: 46, bars: 1000, height: 150, dates: 22, top: 142 } as const;

export function period_days(days: number, today: Date): string[] {
  const list: string[] = [];
  const base = Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate());
  for (let back = days - 1; back >= 0; back -= 1) list.push(new Date(base - back * 86400000).toISOString().slice(0, 10));
  return list;
}

export interface ChartDay {
  date: string;
  inbound: number;
  outbound: number;
  x: number; // the slot's centre
  bar_width: number;
  in_height: number;
  out_height: number;
  labelled: boolean;
}

export interface ChartModel {
  top: number;
  axis: { value: number; y: number }[];
  days: ChartDay[];
}

const bar_height = (value: number, top: number) => (value === 0 ? 0 : Math.max(2, (value / top) * CHART.top));

// Day i (from 0) carries a date when it is the first or the last, or when
// i is 4 modulo 5 (30 days or fewer), else 14 modulo 15.
export function labelled_day(index: number, count: number): boolean {
  if (index === 0 || index === count - 1) return true;
  return count <= 30 ? index % 5 === 4 : index % 15 === 14;
}

export function chart_model(series: MovementsReply["series"], days: number, today: Date): ChartModel {
  const by_date = new Map(series.map((day) => [day.date, day]));
  const dates = period_days(days, today);
  const values = dates.map((date) => ({ date, inbound: by_date.get(date)?.inbound ?? 0, outbound: by_date.get(date)?.outbound ?? 0 }));
  const top = Math.max(1, ...values.map((day) => Math.max(day.inbound, day.outbound)));
  const slot = CHART.bars / days;
  const bar_width = Math.max(2, Math.min(9, slot / 2 - 1));
  return {
    top,
    axis: [top, top / 2, 0].map((value) => ({ value: Math.round(value), y: CHART.height - (value / top) * CHART.top })),
    days: values.map((day, index) => ({
      ...day,
      x: CHART.axis + slot * index + slot / 2,
      bar_width,
      in_height: bar_height(day.inbound, top),
      out_height: bar_height(day.outbound, top),
      labelled: labelled_day(index, days),
    })),
  };
}
