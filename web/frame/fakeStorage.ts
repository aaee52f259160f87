// Test helper: a local storage holding the given texts, or one whose every access throws.

export function fakeStorage(items: Record<string, string> = {}, broken = false): Storage {
  const data = new Map(Object.entries(items));
  const fail = () => {
    throw new Error('storage is blocked');
  };
  return {
    get length() {
      return data.size;
    },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => (broken ? fail() : data.get(k) ?? null),
    setItem: (k, v) => (broken ? fail() : void data.set(k, String(v))),
    removeItem: (k) => void data.delete(k),
    clear: () => data.clear(),
  };
}
