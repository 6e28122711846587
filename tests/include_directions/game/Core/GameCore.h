#pragma once
// Stands where the framework's climbing include arrives, so only the spelling is at fault.
