#pragma once

#include <QString>

class Connection;

// Plan ids are given once. A page, a reminder or another computer may still name a plan that
// was deleted meanwhile; were its id given again, that name would reach the new plan. The file
// keeps the highest id it ever gave (tb_planlastid, moved on by triggers on every insert and
// renumbering of a plan, whoever writes it), and a new plan takes the one after it.

// The statement that reads the next plan id: one value, no parameter.
QString nextPlanIdSql();

// A uid for a plan about to be made, in the form the database gives one made without it (32
// lower-case hex digits), so that the page that makes the plan can name it at once.
QString newPlanUid();

// Adds the table and its triggers to a file made before them, counting from the file's highest
// plan id. Safe to run again; false when a statement failed (nothing is then changed).
bool addPlanIdCounter(Connection &connection);
