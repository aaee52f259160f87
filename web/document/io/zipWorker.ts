// The zip of a GP7 file made ahead of a save, off the page's thread: deflating a long score's XML
// takes a few hundred milliseconds, which a key would otherwise wait for. The same call with the same
// entries gives the same bytes here as on the page.
import { type ZipRequest, zipRequest } from './gp7Zip';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ZipRequest & { id: number }>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id } = event.data;
  try {
    const bytes = zipRequest(event.data);
    scope.postMessage({ id, bytes }, [bytes.buffer]);
  } catch (e) {
    scope.postMessage({ id, error: String(e) }, []);
  }
};
