import { nowIso } from "../../lib/format";
import type { Customer, CustomerAddress, CustomerContact } from "./customers";

// The next customer number, and the blank records a new customer, contact
// person or address starts from.

export const FIRST_CUSTOMER_NUMBER = 10001;

// Taken over the list the caller loaded: the highest number plus one, so gaps
// left by deleted customers are never filled again. A firm whose customers
// were numbered lower before (taken over from earlier records) continues its
// own sequence; only an empty list starts at 10001.
export function nextCustomerNumber(customers: readonly Pick<Customer, "customerNumber">[]): number {
  let highest: number | null = null;
  for (const customer of customers) {
    const number = Number(customer.customerNumber);
    if (Number.isFinite(number) && (highest === null || number > highest)) highest = number;
  }
  return highest === null ? FIRST_CUSTOMER_NUMBER : Math.trunc(highest) + 1;
}

export function newCustomerRecord(customers: readonly Pick<Customer, "customerNumber">[]): Customer {
  const now = nowIso();
  return {
    id: crypto.randomUUID(),
    customerNumber: nextCustomerNumber(customers),
    type: "private",
    company: "",
    salutation: "",
    firstName: "",
    lastName: "",
    street: "",
    houseNumber: "",
    postalCode: "",
    city: "",
    phone: "",
    mobile: "",
    email: "",
    notes: "",
    goodCustomer: false,
    createdAt: now,
    updatedAt: now,
  };
}

export function newContactRecord(customerId: string): CustomerContact {
  const now = nowIso();
  return {
    id: crypto.randomUUID(),
    customerId,
    firstName: "",
    lastName: "",
    role: "",
    phone: "",
    mobile: "",
    email: "",
    notes: "",
    createdAt: now,
    updatedAt: now,
  };
}

export function newAddressRecord(customerId: string): CustomerAddress {
  const now = nowIso();
  return {
    id: crypto.randomUUID(),
    customerId,
    kind: "other",
    label: "",
    street: "",
    houseNumber: "",
    postalCode: "",
    city: "",
    notes: "",
    createdAt: now,
    updatedAt: now,
  };
}
