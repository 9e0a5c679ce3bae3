// For tests only: the parts of XML files built to keep a parser busy.

// `count` namespace declarations as attributes, prefixes `<prefix>0` on.
export function namespaceDeclarations(count: number, prefix = "n"): string {
  return Array.from({ length: count }, (_, i) => ` xmlns:${prefix}${i}="urn:${prefix}:${i}"`).join("");
}

// Elements nested `levels` deep, each declaring `each` namespaces of its own,
// each on a line of its own: `open` goes inside a file's root, `close` after
// what the file holds inside them.
export function nestedNamespaces(levels: number, each: number): { open: string; close: string } {
  const names = Array.from({ length: levels }, (_, level) => `Ebene${level}`);
  return {
    open: names.map((name, level) => `\n<${name}${namespaceDeclarations(each, `p${level}x`)}>`).join(""),
    close: names.map((name) => `</${name}>`).reverse().join(""),
  };
}
