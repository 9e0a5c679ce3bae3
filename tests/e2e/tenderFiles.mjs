// A GAEB tender (DA 83) of the given positions [ordinal, short text,
// quantity], each with a long text, in one group.
export function tenderXml(positions) {
  const items = positions
    .map(
      ([ordinal, name, quantity]) => `
        <Item ID="i-${ordinal}" RNoPart="${ordinal}">
          <Qty>${quantity}</Qty><QU>m2</QU>
          <Description><CompleteText>
            <DetailTxt><Text><p><span>Langtext zu ${name}</span></p></Text></DetailTxt>
            <OutlineText><OutlTxt><TextOutlTxt><span>${name}</span></TextOutlTxt></OutlTxt></OutlineText>
          </CompleteText></Description>
        </Item>`,
    )
    .join("");
  return `<?xml version="1.0" encoding="UTF-8"?>
<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><DP>83</DP><BoQ><BoQBody>
  <BoQCtgy RNoPart="01"><BoQBody><Itemlist>${items}</Itemlist></BoQBody></BoQCtgy>
</BoQBody></BoQ></Award></GAEB>`;
}
