// The design each open designer holds, by session, for the comparison tool
// to offer beside a schema file.
import type { Schema } from "./schema";

class Designs {
  bySession = $state<Record<number, Schema>>({});
}

export const designs = new Designs();
