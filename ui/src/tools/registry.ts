// The session's tools, each a tab of its own opened from the session's bar
// (and the palette). A new tool is one self-contained component and one
// line here.
import type { Component } from "svelte";
import type { Session, Tab } from "../sessions.svelte";
import QueryBuilderTool from "../querybuilder/QueryBuilderTool.svelte";
import BackupTool from "./BackupTool.svelte";
import BakTool from "./BakTool.svelte";
import DesignerTool from "./DesignerTool.svelte";
import DiagramTool from "./DiagramTool.svelte";
import DumpTool from "./DumpTool.svelte";
import FullBackupTool from "./FullBackupTool.svelte";
import ImportTool from "./ImportTool.svelte";
import MigrationTool from "./MigrationTool.svelte";
import ReportsTool from "./ReportsTool.svelte";
import RestoreTool from "./RestoreTool.svelte";
import SyncTool from "./SyncTool.svelte";
import RecipeTool from "../triggers/RecipeTool.svelte";
import TriggerTool from "../triggers/TriggerTool.svelte";
import CopyTableTool from "./CopyTableTool.svelte";
import BulkAlterTool from "./BulkAlterTool.svelte";
import MaintenanceTool from "./MaintenanceTool.svelte";
import FindReplaceTool from "./FindReplaceTool.svelte";
import ProcedureTool from "./ProcedureTool.svelte";
import ServerTool from "./ServerTool.svelte";
import ObjectsTool from "./ObjectsTool.svelte";
import { diagramRefusal } from "./diagramEngines";

export interface Tool {
  id: string;
  title: string;
  // what the button's tooltip says it does
  hint: string;
  component: Component<{ session: Session; tab: Tab }>;
  // why the tool cannot work on this session, null when it can
  refusal?: (session: Session) => string | null;
}

export const TOOLS: Tool[] = [
  { id: "import", title: "CSV içe aktar", hint: "Bir CSV dosyasını bir tabloya yükler", component: ImportTool },
  { id: "sync", title: "Tablo eşitle", hint: "Bir tabloyu başka bir oturumdaki tabloya kopyalar", component: SyncTool },
  { id: "dump", title: "SQL dökümü", hint: "Veritabanını ya da seçili tabloları bir SQL dosyasına yazar", component: DumpTool },
  { id: "qb", title: "Sorgu oluşturucu", hint: "Tablolardan, join çizgilerinden ve kolonlardan bir SELECT yazar", component: QueryBuilderTool },
  { id: "designer", title: "Şema tasarımcısı", hint: "Tabloları formlarda tasarlar, denetler ve uygular", component: DesignerTool },
  { id: "copy", title: "Tablo kopyala", hint: "Bir tabloyu seçili kolonlarıyla bir oturumdan diğerine kopyalar", component: CopyTableTool },
  { id: "bulk-alter", title: "Toplu tablo düzenle", hint: "Seçili tabloların motorunu, karakter setini ya da sayacını değiştirir", component: BulkAlterTool },
  { id: "maintenance", title: "Tablo bakımı", hint: "Seçili tablolarda CHECK, ANALYZE, OPTIMIZE, REPAIR ya da CHECKSUM çalıştırır", component: MaintenanceTool },
  { id: "find-replace", title: "Bul ve değiştir", hint: "Tablolardaki metni önce önizler, onaydan sonra değiştirir", component: FindReplaceTool },
  { id: "fullbackup", title: "Tam yedek", hint: "Seçili veritabanlarını tek bir .dbpack paketine yedekler", component: FullBackupTool },
  { id: "restore", title: "Geri yükle", hint: "Bir .dbpack paketini inceler, hedef sunucuyla karşılaştırır ve geri yükler; bir .bak dosyasını sunucuda inceler", component: RestoreTool },
  { id: "backup", title: "Yedekler", hint: "Bir veritabanını seçilen stratejiyle hedef klasöre yedekler; dosyasını, boyutunu ve özetini gösterir", component: BackupTool },
  { id: "migration", title: "Karşılaştır ve taşı", hint: "Bir tasarımı veritabanıyla karşılaştırıp farkı uygular", component: MigrationTool },
  { id: "triggers", title: "Tetikleyiciler", hint: "Bir tablonun tetikleyicilerini, okuduklarını, yazdıklarını ve zincirini gösterir; DDL'i gösterip oluşturur ya da siler", component: TriggerTool },
  { id: "recipes", title: "Tetikleyici tarifleri", hint: "Hazır tariflerden tetikleyici üretir, uygulamadan önce gösterir ve sapmayı denetler", component: RecipeTool },
  { id: "diagram", title: "ER diyagramı", hint: "Veritabanını kutular ve anahtar çizgileriyle gösterir, başka bir motora taşır", component: DiagramTool, refusal: (s) => (s.engine === "mssql" ? null : diagramRefusal(s)) },
  { id: "bak", title: "SQL Server yedeği (.bak)", hint: "Bir .bak dosyasını sunucusuz açar, tablolarını ve satırlarını gösterir, seçili tabloları MariaDB'ye aktarır", component: BakTool },
  { id: "procgen", title: "Prosedür üreticisi", hint: "Bir tablonun CRUD prosedürlerini ya da bir cursor prosedürünü metin olarak üretir; hiçbir şey çalıştırmaz", component: ProcedureTool },
  { id: "reports", title: "Raporlar", hint: "Karşılaştırma, inceleme ve yapı raporlarını oturumda çalıştırır", component: ReportsTool },
  { id: "server", title: "Sunucu", hint: "Kullanıcılar, roller, değişkenler, durum sayaçları, işlemler ve olaylar", component: ServerTool },
  { id: "objects", title: "Nesneler", hint: "Görünüm, olay, rutin ve veritabanlarını SQL'ini göstererek oluşturur ya da siler", component: ObjectsTool },
];

export function toolOf(id: string | undefined): Tool | undefined {
  return TOOLS.find((t) => t.id === id);
}
