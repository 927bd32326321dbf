#pragma once
// The main window's patient list.

// Rebuilds 列表框_病例信息 from the patient database 数据1.
void fill_patient_list();
