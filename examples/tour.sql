-- A first look at Ravonel:  scripts/quickstart < examples/tour.sql

-- Classes inherit, and refer to each other through relationships whose two ends stay in step.
CREATE CLASS Person (name VARCHAR(32), age INTEGER);
CREATE CLASS Employee UNDER Person (
  employer RELATIONSHIP (Company) CARDINALITY (0, 1) INVERSE Company.staff);
CREATE CLASS Company (
  name VARCHAR(32),
  staff RELATIONSHIP (Employee) INVERSE Employee.employer);
COMMIT;

INSERT INTO Company (name) VALUES ('Initech') RETURNING REF(Company) INTO initech;
INSERT INTO Employee (name, age, employer) VALUES ('Ada', 36, initech);
INSERT INTO Employee (name, age, employer) VALUES ('Grace', 45, initech);
INSERT INTO Person (name, age) VALUES ('Linus', 28);
COMMIT VERSION opening;

-- A class includes its subclasses.
SELECT name, age FROM Person ORDER BY age;

-- A path takes the place of a join.
SELECT e.name, e.employer.name AS company FROM Employee e WHERE e.age > 40;

-- A named version stays readable, whatever is committed later.
UPDATE Person SET age = age + 1;
COMMIT;
SET TRANSACTION READ ONLY opening;
SELECT name, age FROM Person WHERE name = 'Ada';
ROLLBACK;
SELECT name, age FROM Person WHERE name = 'Ada';
