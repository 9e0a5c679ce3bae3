import { describe, expect, it } from "vitest";
import { namespaceDeclarations as declarations, nestedNamespaces } from "../test/hostileXml";
import { crowdedNamespacesText, MAX_XML_NAMESPACES_IN_SCOPE, xmlShapeRefusal } from "./importLimits";

describe("namespace declarations in scope", () => {
  const bound = MAX_XML_NAMESPACES_IN_SCOPE;

  it.each([
    ["one element beyond the bound", `<r>\n<a${declarations(bound + 1)}/></r>`, 2],
    ["an element inside one that declares the rest", `<r${declarations(60)}>\n<a${declarations(bound - 59, "m")}/></r>`, 2],
    // The hostile file: nested elements of 999 declarations each.
    ["nested elements of 999 each", `<?xml version="1.0"?>\n<r>${nestedNamespaces(100, 999).open}<x/>${nestedNamespaces(100, 999).close}</r>`, 3],
    ["nested elements of 60 each", `<r>${nestedNamespaces(2, 60).open}<x/>${nestedNamespaces(2, 60).close}</r>`, 3],
    ["the default namespace counted with the prefixed ones", `<r xmlns="urn:r">\n<a${declarations(bound)}/></r>`, 2],
    ["declarations written with line breaks around the sign", `<r>\n<a${declarations(bound + 1).replace(/ xmlns/g, "\n\txmlns").replace(/=/g, " = ")}/></r>`, 2],
    ["a quoted > in a value before the declarations", `<r>\n<a b="x>y"${declarations(bound + 1)}/></r>`, 2],
  ])("refuses %s, naming its line", (_case, xml, line) => {
    expect(xmlShapeRefusal(xml)).toBe(crowdedNamespacesText(`Zeile ${line}`));
  });

  it.each([
    ["as many as the bound at one element", `<r xmlns="urn:r"><a${declarations(bound - 1)}/></r>`],
    // Some writers repeat the namespace on every element.
    ["one namespace repeated on thousands of elements", `<r>${'<Ntry xmlns="urn:c"><Amt>1</Amt></Ntry>'.repeat(5000)}</r>`],
    ["siblings whose scopes end before the next", `<r>${`<a${declarations(60)}><b/></a><c${declarations(60, "m")}/>`.repeat(20)}</r>`],
    ["declarations in comments, CDATA and processing instructions", `<r><!--${declarations(200)}--><![CDATA[<a${declarations(200)}>]]><?pi ${declarations(200)}?></r>`],
    ["the word in texts and values", `<r v="${"xmlns ".repeat(150)}">${"xmlns:a=1 ".repeat(150)}</r>`],
  ])("passes %s", (_case, xml) => {
    expect(xmlShapeRefusal(xml)).toBeNull();
  });
});
