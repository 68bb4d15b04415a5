// The ER diagram's model as load_schema_model gives it and the diagram
// commands take it back; the page moves only the tables' positions.

export interface DiagramColumn {
  id: string;
  name: string;
  type: string;
  length: string | null;
  nullable: boolean;
  [k: string]: unknown;
}

export interface DiagramIndex {
  id: string;
  name: string;
  kind: string;
  columns: { columnId: string }[];
}

export interface DiagramForeignKey {
  id: string;
  name: string;
  columnIds: string[];
  refTableId: string;
  refColumnIds: string[];
}

export interface DiagramTable {
  id: string;
  name: string;
  columns: DiagramColumn[];
  indexes: DiagramIndex[];
  foreignKeys: DiagramForeignKey[];
  position: { x: number; y: number };
  [k: string]: unknown;
}

export interface DiagramModel {
  version: number;
  engine: string;
  database: string;
  charset: string;
  collation: string;
  tables: DiagramTable[];
}
