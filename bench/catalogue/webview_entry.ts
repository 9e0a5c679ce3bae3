// What the web view catalogue benchmark runs in the page.
export { decodeCp850, parseDatanorm4Articles } from "../../ui/areas/catalogue/catalogueReader";
export { hugeDatanormBytes } from "../../ui/test/fixtures/catalogue/hugeDatanorm";
