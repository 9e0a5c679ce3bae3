import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import type { Quote } from "./quotes";
import { getDefaultDocumentTexts } from "./textBlocks";

// The record a new quote starts from, with the firm's default texts; nothing
// is stored before the editor saves.

export async function newQuoteRecord(base: Partial<Quote>, quoteNumber: number, standardVatRate: number): Promise<Quote> {
  const texts = await getDefaultDocumentTexts().catch((failure: unknown) => {
    throw new Error(`Standardtexte konnten nicht geladen werden: ${errorText(failure)}`);
  });
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    quoteNumber,
    customerId: "",
    siteAddressId: null,
    projectId: null,
    status: "draft",
    title: "",
    description: "",
    headerText: texts.quoteHeaderText,
    closingText: texts.quoteClosingText,
    validUntil: "",
    vatRate: standardVatRate,
    createdAt: stamp,
    updatedAt: stamp,
    ...base,
  };
}
