// The ER diagram reads MySQL and MariaDB catalogs only (engine, comments,
// information_schema.TABLES); other sessions are told so instead of getting
// the server's complaint about a missing column or table.
import type { Session } from "../sessions.svelte";

export function diagramRefusal(session: Session): string | null {
  if (session.engine === "mysql") return null;
  const extra = session.engine === "mssql" ? " Bu sunucuda kayıtlı diyagramlar aşağıda listelenir." : "";
  return `ER diyagramı yalnız MySQL ve MariaDB oturumlarında çizilir: tabloları o sunucuların kataloğundan okunur.${extra}`;
}
