// A row of a windowed table body that is not built (row_window.ts): empty,
// of the built rows' height, with the row's class and data attributes (its
// key and position), so the rows keep their order and their keys.
import { memo } from "react";
import "./list.css";

export interface StandInRowProps {
  className: string;
  columns: number;
  height: number;
  data: Readonly<Record<`data-${string}`, string | number>>;
}

export const StandInRow = memo(function StandInRow({ className, columns, height, data }: StandInRowProps) {
  return (
    <tr className={`${className} kx-stand-in`} style={{ height }} aria-hidden="true" {...data}>
      <td colSpan={columns} />
    </tr>
  );
});
