// An export job's parts sent without awaiting each reply, at most IN_FLIGHT
// at once, so that the page readies and sends the next part while the core
// writes the one before.
// Each part says how many rows come before it: the core refuses one that
// arrives out of turn (over POST, with no socket to keep their order).
import { invokeBytes } from "../transport";

const IN_FLIGHT = 3;
const utf8 = new TextEncoder();
const CLOSE = utf8.encode("}");

export class ExportSender {
  #flying: Promise<number>[] = [];
  #sent = 0;

  // ONWRITTEN hears the rows written so far as each reply comes.
  constructor(
    private readonly jobId: string,
    private readonly onWritten: (rows: number) => void,
  ) {}

  // ROWS: the part's JSON array, its UTF-8 in pieces.
  async send(rows: Uint8Array[], count: number): Promise<void> {
    const head = utf8.encode(`{"jobId":${JSON.stringify(this.jobId)},"from":${this.#sent},"rows":`);
    const reply = invokeBytes<number>("export_file_rows", [head, ...rows, CLOSE]);
    // A part failing after an earlier one did is heard by no one.
    reply.catch(() => undefined);
    this.#flying.push(reply);
    this.#sent += count;
    if (this.#flying.length >= IN_FLIGHT) await this.#next();
  }

  // Every part sent is written.
  async drain(): Promise<void> {
    while (this.#flying.length > 0) await this.#next();
  }

  async #next(): Promise<void> {
    this.onWritten(await this.#flying.shift()!);
  }
}
