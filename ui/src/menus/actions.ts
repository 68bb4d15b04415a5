// Every action of the page the command palette finds: each presses the
// page's own button for it (in the session and tab in front), so the palette
// does nothing a click would not, and offers only what can be clicked now.
import { TABS_KEY, TREE_KEY, WORK_KEY, tabStop, treeStop, workStop } from "../places";
import { TOOLS } from "../tools/registry";

export interface Action {
  name: string;
  key?: string;
  // the settings' shortcut that stands in for key
  setting?: "shortcut_run_query" | "shortcut_new_query";
  // a second key that does the same
  also?: string;
  selector: string;
  // a place the action puts the focus in, in place of a button it presses
  place?: () => HTMLElement | null;
}

// A browser keeps Ctrl+T (and Ctrl+N, Ctrl+W) for its own tabs: this key
// opens a query tab there too.
export const BROWSER_NEW_QUERY = "Alt+T";

const session = ".session.active";
const panel = ".session.active .tab-panel.active";

export const ACTIONS: Action[] = [
  { name: "Nesne ağacına git", key: TREE_KEY, selector: "", place: treeStop },
  { name: "Sekmelere git", key: TABS_KEY, selector: "", place: tabStop },
  { name: "Editöre ya da tabloya git", key: WORK_KEY, selector: "", place: workStop },
  { name: "Çalıştır", key: "Ctrl+Enter", setting: "shortcut_run_query", selector: `${panel} .run-query` },
  { name: "Betiği çalıştır", key: "Alt+X", selector: `${panel} .run-script` },
  { name: "Durdur", key: "Escape", selector: `${panel} .run-stop` },
  { name: "Devam et", selector: `${panel} .run-resume` },
  { name: "Sorgu geçmişi", selector: `${panel} .history-open` },
  { name: "Metni dosyaya kaydet", key: "Ctrl+S", selector: `${panel} .text-save` },
  { name: "Satır kaydır", selector: `${panel} .editor-wrap` },
  { name: "Yeni sorgu sekmesi", key: "Ctrl+T", setting: "shortcut_new_query", also: BROWSER_NEW_QUERY, selector: `${session} .tab-new` },
  { name: "Sekmeyi kapat", selector: `${session} .tab.on .tab-close` },
  { name: "Veri", selector: `${panel} .show-data` },
  { name: "Tanım", selector: `${panel} .show-definition` },
  { name: "Dışa aktar…", selector: `${panel} .export-open` },
  { name: "Satır ekle", selector: `${panel} .row-add` },
  { name: "Satırı sil", selector: `${panel} .row-delete` },
  { name: "Değişiklikleri uygula", selector: `${panel} .changes-apply` },
  { name: "Değişikliklerden vazgeç", selector: `${panel} .changes-discard` },
  { name: "Önceki sayfa", selector: `${panel} .page-prev` },
  { name: "Sonraki sayfa", selector: `${panel} .page-next` },
  { name: "Araçlar", selector: `${session} .tools-menu` },
  ...TOOLS.map((t) => ({ name: t.title, selector: `${session} .tool-open[data-tool="${t.id}"]` })),
  { name: "Ayarlar", selector: "#settings-open" },
  { name: "Ağacı yenile", selector: ".tree-refresh" },
  { name: "Ping", selector: `${session} .ping` },
  { name: "Yeniden bağlan", selector: `${session} .reconnect` },
  { name: "Bağlantıyı kes", selector: `${session} .disconnect` },
  { name: "Yeni profil", selector: "#profile-new" },
  { name: "Yeni SQLite veritabanı", selector: "#sqlite-new" },
  { name: "Dosya aç", selector: "#sqlite-open" },
];

// Keys that work where the focus is, listed by F1 beside the actions'.
export const KEYS: [string, string][] = [
  ["Ctrl+Shift+P", "Komut paleti"],
  ["F1", "Tuşlar"],
  [TREE_KEY, "Nesne ağacına git (son kullanılan düğüme)"],
  [TABS_KEY, "Sekmelere git (öndeki sekmeye)"],
  [WORK_KEY, "Öndeki sekmenin editörüne ya da tablosuna git"],
  ["Ctrl+Enter", "Seçimi ya da imleçteki ifadeyi çalıştır"],
  ["Escape, Ctrl+.", "Çalışan ifadeyi durdur"],
  ["Ctrl+S", "Editördeki metni dosyaya kaydet; tabloda bekleyen değişiklikleri uygula"],
  ["Ctrl+T", "Yeni sorgu sekmesi"],
  [BROWSER_NEW_QUERY, "Yeni sorgu sekmesi (tarayıcıda Ctrl+T tarayıcının kendi sekmesini açar)"],
  ["F5", "Ağacı yenile; sorgu sekmesinde son çalıştırılanı, tabloda sayfayı yeniden"],
  ["Alt+X", "Betiği ifade ifade çalıştır"],
  ["Ctrl+Space", "Tamamlama önerileri"],
  ["Ctrl+Z / Ctrl+Shift+Z", "Geri al / yinele"],
  ["Ctrl+Z (tabloda)", "Son bekleyen düzenlemeyi geri al"],
  ["Oklar, Page Up/Down, Home/End", "Tabloda hücreden hücreye"],
  ["Shift + ok", "Seçimi genişlet"],
  ["Yukarı ok (ilk satırda)", "Kolon başlığına; başlıkta sol/sağ: başlıktan başlığa, Enter ya da Boşluk: sırala, aşağı ok: hücrelere"],
  ["Ctrl+A", "Tüm hücreleri seç"],
  ["Ctrl+C", "Seçili hücreleri kopyala"],
  ["F2, Enter ya da bir harf", "Hücreyi düzenle"],
  ["Alt+N", "Seçili hücreleri NULL yap (düzenlerken: hücreyi)"],
  ["Enter", "Düzenlemeyi kaydet"],
  ["Tab / Shift+Tab", "Kaydet ve sonraki / önceki hücre"],
  ["Escape", "Düzenlemeden vazgeç, menüyü kapat"],
  ["Enter (pencerelerde)", "Pencerenin ana düğmesi (ör. Kaydet)"],
  ["Sağ tık, Shift+F10, menü tuşu", "Ağaçta ve tabloda bağlam menüsü"],
  ["Oklar (ağaçta)", "Yukarı/aşağı: düğümden düğüme; sağ: aç; sol: kapat; Enter: tabloyu aç"],
  ["Harfler (ağaçta)", "Adı yazılan harflerle başlayan sonraki düğüme"],
  ["Ok tuşları, Home/End (sekmelerde)", "Sekmeden sekmeye"],
];

export function actionTarget(a: Action): HTMLElement | null {
  if (a.place) return a.place();
  const el = document.querySelector<HTMLElement>(a.selector);
  if (!el || (el as HTMLButtonElement).disabled || el.closest("[hidden]")) return null;
  return el;
}
