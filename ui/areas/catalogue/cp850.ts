// Decoding of code page 850, the DOS code page of older DATANORM and GAEB
// files.

// Code page 850, bytes 0x80 to 0xFF; the two invisible ones are escaped.
const CP850_HIGH =
  "ÇüéâäàåçêëèïîìÄÅ" + // 80–8F
  "ÉæÆôöòûùÿÖÜø£Ø×ƒ" + // 90–9F
  "áíóúñÑªº¿®¬½¼¡«»" + // A0–AF
  "░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐" + // B0–BF
  "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤" + // C0–CF
  "ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀" + // D0–DF
  "ÓßÔÒõÕµþÞÚÛÙýÝ¯´" + // E0–EF
  "\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0"; // F0–FF

const CP850_CODES = (() => {
  const codes = new Uint16Array(256);
  for (let i = 0; i < 128; i++) codes[i] = i;
  for (let i = 0; i < 128; i++) codes[128 + i] = CP850_HIGH.charCodeAt(i);
  return codes;
})();

// Almost every character of a catalogue is ASCII or a letter such as ä, ß or
// é, whose windows-1252 byte is its own code point. Those files are rewritten
// byte for byte and left to the platform's windows-1252 decoder, which also
// gives the engine a compact one-byte string. The few characters that have no
// such byte (box drawing, ƒ, ı, ‗) take the general road below.
const CP850_AS_WINDOWS_1252 = (() => {
  const bytes = new Uint8Array(256);
  for (let i = 0; i < 256; i++) {
    const code = CP850_CODES[i];
    bytes[i] = i < 128 ? i : code >= 0xa0 && code <= 0xff ? code : 0;
  }
  return bytes;
})();

// Handing the code units to a UTF-16 decoder is several times faster than
// building the string with String.fromCharCode; Uint16Array is in the
// platform's byte order, so that shortcut is only taken on little-endian ones.
const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const DECODE_CHUNK = 8192;

function decodeCp850CodeUnits(input: Uint8Array): string {
  const codes = new Uint16Array(input.length);
  for (let i = 0; i < input.length; i++) codes[i] = CP850_CODES[input[i]];
  if (LITTLE_ENDIAN) return new TextDecoder("utf-16le", { ignoreBOM: true }).decode(codes);
  let text = "";
  for (let start = 0; start < codes.length; start += DECODE_CHUNK) {
    text += String.fromCharCode(...codes.subarray(start, start + DECODE_CHUNK));
  }
  return text;
}

// Rewrites the high bytes between start and end in place; false when one has
// no windows-1252 twin.
function rewriteHighBytes(bytes: Uint8Array, start: number, end: number): boolean {
  for (let i = start; i < end; i++) {
    const byte = bytes[i];
    if (byte < 128) continue;
    const windowsByte = CP850_AS_WINDOWS_1252[byte];
    if (windowsByte === 0) return false;
    bytes[i] = windowsByte;
  }
  return true;
}

// Four bytes at a time are passed over where all four are ASCII.
function rewriteAsWindows1252(bytes: Uint8Array): boolean {
  const words = new Uint32Array(bytes.buffer, 0, bytes.length >>> 2);
  for (let w = 0; w < words.length; w++) {
    if ((words[w] & 0x80808080) !== 0 && !rewriteHighBytes(bytes, w * 4, w * 4 + 4)) return false;
  }
  return rewriteHighBytes(bytes, words.length * 4, bytes.length);
}

export function decodeCp850(bytes: Uint8Array | ArrayBuffer | ArrayLike<number>): string {
  const input =
    bytes instanceof Uint8Array ? bytes : bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : Uint8Array.from(bytes);
  // A copy of its own, starting at offset 0 of its buffer for the word view.
  const rewritten = new Uint8Array(input.length);
  rewritten.set(input);
  if (!rewriteAsWindows1252(rewritten)) return decodeCp850CodeUnits(input);
  return new TextDecoder("windows-1252").decode(rewritten);
}
