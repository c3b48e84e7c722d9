// The waits of the component tests: what they wait for arrives in a few
// milliseconds on a quiet machine, but a loaded one (a CI runner with two
// cores, every other suite running beside) can take seconds. The waits end
// as soon as their event comes, so a longer bound costs nothing when all is well.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
