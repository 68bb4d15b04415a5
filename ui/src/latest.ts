// An answer for what is chosen now, handed on only while that choice stands.
// Returned from an $effect, it is torn down when the choice changes, so an
// earlier request answering late cannot overwrite a later one's answer.
export function latest<T>(request: Promise<T>, onValue: (value: T) => void, onError: (error: unknown) => void): () => void {
  let stale = false;
  request.then(
    (value) => {
      if (!stale) onValue(value);
    },
    (error) => {
      if (!stale) onError(error);
    },
  );
  return () => {
    stale = true;
  };
}
