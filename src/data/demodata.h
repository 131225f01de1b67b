#pragma once
// A small believable business for a new demo database: a consultant tree of about thirty
// clients, three goods groups, twenty goods, the month's receipts and sales, settings and
// the organisation's details.
class Database;

namespace DemoData {

// Fills a database freshly made by Schema::create, in one transaction.
void fill(Database &db);

} // namespace DemoData
