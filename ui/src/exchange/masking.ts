// The core's maskers, each a command on one text; a masked cell is text.
import type { Cell } from "../records";
import { invoke } from "../transport";

export const MASKERS: { value: string; label: string; command?: string }[] = [
  { value: "", label: "Maskesiz" },
  { value: "tckn", label: "TC kimlik no", command: "mask_tckn_cmd" },
  { value: "phone", label: "Telefon", command: "mask_phone_cmd" },
  { value: "email", label: "E-posta", command: "mask_email_cmd" },
  { value: "iban", label: "IBAN", command: "mask_iban_cmd" },
  { value: "name", label: "Ad soyad", command: "mask_name_cmd" },
  { value: "fake", label: "Tutarlı takma değer", command: "consistent_fake_cmd" },
];

// ROWS with each column of MASKERS (by column index, "" for none) masked;
// NULLs and bytes stay as they are. One call per distinct value.
export async function maskRows(rows: Cell[][], maskers: string[], salt: string): Promise<Cell[][]> {
  const masked = maskers.map((m, i) => ({ i, masker: MASKERS.find((x) => x.value === m) })).filter((x) => x.masker?.command);
  if (masked.length === 0) return rows;
  const out = rows.map((r) => r.slice());
  for (const { i, masker } of masked) {
    const seen = new Map<string, Promise<string>>();
    const of = (v: string): Promise<string> => {
      let p = seen.get(v);
      if (!p) {
        const args = masker!.value === "fake" ? { input: v, salt } : { v };
        p = invoke<string>(masker!.command!, args);
        seen.set(v, p);
      }
      return p;
    };
    await Promise.all(
      out.map(async (r) => {
        const c = r[i];
        if (c === null || c === undefined || Array.isArray(c)) return;
        r[i] = await of(String(c));
      }),
    );
  }
  return out;
}
