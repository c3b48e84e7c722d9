// The day-by-day line of one figure: the area under it, three axis labels
// with faint grid lines (the zero line solid), and a hover band per point
// that shows a dashed marker, a dot and a tip with the date and the value.
import { BASELINE, CHART_HEIGHT, TIP_HEIGHT, TIP_WIDTH, chart_geometry, tip_centre } from "./stats_model";

export interface LineChartProps {
  label: string;
  values: readonly number[];
  days: readonly string[];
  money: boolean;
  axis_label: (value: number) => string;
  value_label: (value: number) => string;
  day_label: (day: string) => string;
  hovered: number | null;
  on_hover: (index: number | null) => void;
}

export function LineChart({ label, values, days, money, axis_label, value_label, day_label, hovered, on_hover }: LineChartProps) {
  const chart = chart_geometry(values, money);
  const point = hovered !== null ? chart.points[hovered] : undefined;
  const tip = point ? tip_centre(point, chart.axis) : null;
  return (
    <div className="dash-chart">
      <svg
        className="dash-chart-svg"
        viewBox={`0 0 ${chart.width} ${CHART_HEIGHT}`}
        role="img"
        aria-label={label}
        onMouseLeave={() => on_hover(null)}
      >
        {chart.ticks.map((tick) => (
          <g key={tick.y} className="dash-tick">
            <line
              className={tick.value === 0 ? "dash-grid dash-grid-zero" : "dash-grid"}
              x1={chart.axis}
              x2={chart.width}
              y1={tick.y}
              y2={tick.y}
            />
            <line className="dash-tick-mark" x1={chart.axis - 5} x2={chart.axis} y1={tick.y} y2={tick.y} />
            <text className="dash-axis-label" x={chart.axis - 8} y={tick.y} textAnchor="end" dominantBaseline="middle">
              {axis_label(tick.value)}
            </text>
          </g>
        ))}
        <path className="dash-area" d={chart.area} />
        <path className="dash-line" d={chart.line} />
        {point && tip && (
          <g className="dash-hover" pointerEvents="none">
            <line className="dash-hover-line" x1={point.x} x2={point.x} y1={0} y2={BASELINE} />
            <circle className="dash-hover-dot" cx={point.x} cy={point.y} r={4.5} />
            <g className="dash-tip" transform={`translate(${tip.x - TIP_WIDTH / 2}, ${tip.y - TIP_HEIGHT / 2})`}>
              <rect width={TIP_WIDTH} height={TIP_HEIGHT} rx={6} />
              <text x={TIP_WIDTH / 2} y={13} textAnchor="middle" className="dash-tip-day">
                {day_label(days[hovered!] ?? "")}
              </text>
              <text x={TIP_WIDTH / 2} y={27} textAnchor="middle" className="dash-tip-value">
                {value_label(point.value)}
              </text>
            </g>
          </g>
        )}
        {chart.points.map((each, index) => (
          <rect
            key={days[index] ?? index}
            className="dash-band"
            data-day={days[index]}
            x={each.x - chart.band / 2}
            y={0}
            width={chart.band}
            height={CHART_HEIGHT}
            onMouseEnter={() => on_hover(index)}
          />
        ))}
      </svg>
      {days.length > 0 && (
        <div className="dash-chart-range" style={{ paddingLeft: `${(chart.axis / chart.width) * 100}%` }}>
          <span>{day_label(days[0])}</span>
          <span>{day_label(days[days.length - 1])}</span>
        </div>
      )}
    </div>
  );
}
