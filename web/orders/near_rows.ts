// The orders table's nearness of rows, shared with the shipments table.
export * from "../shared/near_rows";
