// Unpacking of the host's gzip-compressed answers, on the page's thread or in
// the unpacking worker (unpackWorker.ts).

export function gunzipText(bytes: ArrayBuffer): Promise<string> {
  return new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"))).text();
}

// A request to the worker and its answer: the text, or no text when the
// bytes could not be unpacked.
export interface UnpackRequest {
  id: number;
  bytes: ArrayBuffer;
}

export interface UnpackReply {
  id: number;
  text?: string;
}

export async function unpackReply({ id, bytes }: UnpackRequest): Promise<UnpackReply> {
  try {
    return { id, text: await gunzipText(bytes) };
  } catch {
    return { id };
  }
}
