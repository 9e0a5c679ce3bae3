#include "zugferd_pipeline/renderer_script.hpp"

namespace lasuro::zugferd_pipeline {

// Written out unchanged on every run and run by the system's Python with
// WeasyPrint and pydyf.
const char* const kRendererScript = R"PY("""Renders the invoice HTML as PDF/A-3b with factur-x.xml embedded as its
associated data file and the Factur-X XMP extension in the metadata."""

import sys
from datetime import datetime, timezone

import pydyf
from weasyprint import HTML, Attachment, default_url_fetcher

FACTUR_X_XMP = b"""<rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/" xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">
<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">
<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>
<pdfaSchema:namespaceURI>urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#</pdfaSchema:namespaceURI>
<pdfaSchema:prefix>fx</pdfaSchema:prefix>
<pdfaSchema:property><rdf:Seq>
<rdf:li rdf:parseType="Resource"><pdfaProperty:name>DocumentFileName</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>The name of the embedded XML document</pdfaProperty:description></rdf:li>
<rdf:li rdf:parseType="Resource"><pdfaProperty:name>DocumentType</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>The type of the hybrid document in capital letters, e.g. INVOICE or ORDER</pdfaProperty:description></rdf:li>
<rdf:li rdf:parseType="Resource"><pdfaProperty:name>Version</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>The actual version of the standard applying to the embedded XML document</pdfaProperty:description></rdf:li>
<rdf:li rdf:parseType="Resource"><pdfaProperty:name>ConformanceLevel</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>The conformance level of the embedded XML document</pdfaProperty:description></rdf:li>
</rdf:Seq></pdfaSchema:property>
</rdf:li></rdf:Bag></pdfaExtension:schemas>
</rdf:Description>
<rdf:Description rdf:about="" xmlns:fx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#">
<fx:DocumentType>INVOICE</fx:DocumentType>
<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>
<fx:Version>1.0</fx:Version>
<fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>
</rdf:Description>"""

FILE_NAME = "factur-x.xml"


def data_url_fetcher(url, *args, **kwargs):
    # The invoice carries its images as data: URLs; nothing else is loaded, so
    # a document can neither embed a local file nor reach the network.
    if url.startswith("data:"):
        return default_url_fetcher(url, *args, **kwargs)
    raise ValueError(f"not loaded: {url}")


def object_of(pdf, reference):
    return pdf.objects[int(bytes(reference).split()[0])]


def replace_metadata(pdf):
    reference = pdf.catalog.get("Metadata")
    if reference is None:
        raise RuntimeError("WeasyPrint PDF/A metadata stream is missing")
    old = object_of(pdf, reference)
    content = b"\n".join(
        chunk if isinstance(chunk, bytes) else str(chunk).encode() for chunk in old.stream)
    end = content.find(b"</rdf:RDF>")
    if end < 0:
        raise RuntimeError("rdf:RDF end marker not found in PDF metadata")
    if b"Factur-X PDFA Extension Schema" in content:
        raise RuntimeError("Factur-X XMP already exists unexpectedly")
    extended = content[:end] + FACTUR_X_XMP + b"\n" + content[end:]
    metadata = pydyf.Stream(
        [extended], extra={"Type": "/Metadata", "Subtype": "/XML"}, compress=old.compress)
    pdf.add_object(metadata)
    pdf.catalog["Metadata"] = metadata.reference


def complete_attachment(pdf):
    # WeasyPrint writes a bare embedded file named "attachment0": PDF/A-3 and
    # Factur-X want it as the document's associated data file, with its name,
    # relationship and MIME type.
    names = pdf.catalog.get("Names", {}).get("EmbeddedFiles")
    tree = object_of(pdf, names)["Names"] if names is not None else []
    if len(tree) != 2:
        raise RuntimeError(
            f"expected exactly one embedded file, found {len(tree) // 2}")
    filespec = object_of(pdf, tree[1])
    tree[0] = pydyf.String(FILE_NAME)
    filespec["F"] = pydyf.String(FILE_NAME)
    filespec["UF"] = pydyf.String(FILE_NAME)
    filespec["Desc"] = pydyf.String("Factur-X invoice data")
    filespec["AFRelationship"] = "/Data"
    stream = object_of(pdf, filespec["EF"]["F"])
    filespec["EF"] = pydyf.Dictionary({"F": filespec["EF"]["F"], "UF": filespec["EF"]["F"]})
    stream.extra["Subtype"] = "/text#2Fxml"
    now = datetime.now(timezone.utc).strftime("D:%Y%m%d%H%M%S+00'00'")
    stream.extra["Params"]["ModDate"] = pydyf.String(now)
    pdf.catalog["AF"] = pydyf.Array([filespec.reference])


def factur_x_finisher(document, pdf):
    replace_metadata(pdf)
    complete_attachment(pdf)


def main(argv):
    if len(argv) != 4:
        print("usage: renderer.py invoice.html factur-x.xml output.pdf", file=sys.stderr)
        return 1
    html_path, xml_path, output_path = argv[1:]
    attachment = Attachment(filename=xml_path)
    HTML(filename=html_path, url_fetcher=data_url_fetcher).write_pdf(
        output_path, variant="pdf/a-3b", identifier=b"kovarin-zugferd",
        attachments=[attachment], finisher=factur_x_finisher)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
)PY";

}  // namespace lasuro::zugferd_pipeline
