// Customers whose texts are as long as real ones get: a firm name of a
// registered partnership, an e-mail address of a person at such a firm, a
// name pasted by mistake from a letter (5,000 characters), and a name with
// an emoji. Numbers 1 to 4, so they head the list.
const STAMP = "2026-03-02T08:15:00.000Z";

export const LONG_FIRM = "Malerfachbetrieb Hoffmann-Schulze Gebäudedienstleistungen GmbH & Co. KG";
export const LONG_EMAIL = "buchhaltung.rechnungseingang.hoffmann-schulze@gebaeudedienstleistungen-hoffmann-schulze.example";
export const PASTED_NAME = "Sehr geehrte Damen und Herren, ".repeat(200).slice(0, 5000);
export const EMOJI_NAME = "Malerei Sonnenschein 🎨🖌️";

export const LONG_CUSTOMERS = [
  { id: "long-firm", number: 1, type: "company", company: LONG_FIRM, lastName: "", city: "Bad Neustadt an der Saale", email: LONG_EMAIL },
  { id: "long-mail", number: 2, type: "private", company: "", lastName: "Hoffmann-Schulze", city: "Göttingen", email: LONG_EMAIL },
  { id: "pasted-name", number: 3, type: "private", company: "", lastName: PASTED_NAME, city: "Kassel", email: "" },
  { id: "emoji-name", number: 4, type: "company", company: EMOJI_NAME, lastName: "", city: "Köln", email: "info@sonnenschein.example" },
];

export const longCustomerInserts = LONG_CUSTOMERS.map((c) => ({
  query:
    "INSERT INTO customers (id, customer_number, customer_type, company, last_name, city, email, phone, good_customer, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
  values: [c.id, c.number, c.type, c.company, c.lastName, c.city, c.email, "0551 123456", 1, STAMP, STAMP],
}));
