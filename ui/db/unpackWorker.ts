// Unpacks large answers off the page's thread: 4 MB of JSON take the web
// view's DecompressionStream about 80 ms, which the window would otherwise
// spend not answering.
import { unpackReply, type UnpackRequest } from "./gunzip";

self.onmessage = (event: MessageEvent<UnpackRequest>) => {
  void unpackReply(event.data).then((reply) => self.postMessage(reply));
};
